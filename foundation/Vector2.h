/*
 * Provides a two-component vector for ordinary number types and a 16.16 fixed-point number, with a
 * reduced vector form for it.
 */
#pragma once

#include <cstdint>

// Signed 32-bit fixed-point number with 16 fraction bits.
struct fixdec {
    int32_t raw = 0;
    constexpr fixdec() = default;
    // Takes the raw bits, not a value: fixdec(1) is 1/65536, whereas FromInt(1) has raw 65536.
    constexpr explicit fixdec(int32_t r) : raw(r) {}
    // Shifting as unsigned keeps negative input well defined: -1 becomes raw -65536. Only
    // -32768..32767 fit; beyond that the high bits are lost.
    static constexpr fixdec FromInt(int v) { return fixdec(static_cast<int32_t>(static_cast<uint32_t>(v) << 16)); }
    constexpr bool operator==(const fixdec& o) const { return raw == o.raw; }
    constexpr bool operator!=(const fixdec& o) const { return raw != o.raw; }
    constexpr bool operator<(const fixdec& o) const { return raw < o.raw; }
};

template <typename T>
struct Vector2 {
    T x{};
    T y{};

    constexpr Vector2() = default;
    constexpr Vector2(T x_, T y_) : x(x_), y(y_) {}

    constexpr bool operator==(const Vector2& o) const { return x == o.x && y == o.y; }
    constexpr bool operator!=(const Vector2& o) const { return !(*this == o); }
    constexpr Vector2 operator+(const Vector2& o) const { return Vector2(x + o.x, y + o.y); }
    constexpr Vector2 operator-(const Vector2& o) const { return Vector2(x - o.x, y - o.y); }
    // The factor has the component type, so an int vector scales by whole numbers only.
    constexpr Vector2 operator*(T s) const { return Vector2(x * s, y * s); }
    Vector2& operator+=(const Vector2& o) { x += o.x; y += o.y; return *this; }
    Vector2& operator-=(const Vector2& o) { x -= o.x; y -= o.y; return *this; }
};

// fixdec defines no arithmetic, so this form offers just construction and equality.
template <>
struct Vector2<fixdec> {
    fixdec x{};
    fixdec y{};
    constexpr Vector2() = default;
    constexpr Vector2(fixdec x_, fixdec y_) : x(x_), y(y_) {}
    constexpr bool operator==(const Vector2& o) const { return x == o.x && y == o.y; }
};
