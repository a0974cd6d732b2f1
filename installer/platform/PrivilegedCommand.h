#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// One step the privileged helper performs for the installer. The installer sends it as one line (the verb and
// its paths separated by tabs); the helper checks it and runs the system tools of ToolCalls, with "--" before
// the paths so that no path is read as an option.
struct PrivilegedCommand {
    enum class Verb { MakeFolder, Copy, Rename, Remove, Link, SetOwnerAndMode };

    Verb verb = Verb::MakeFolder;
    QStringList paths;

    static PrivilegedCommand MakeFolder(const QString& folder) { return {Verb::MakeFolder, {folder}}; }
    static PrivilegedCommand Copy(const QString& source, const QString& target)
    {
        return {Verb::Copy, {source, target}};
    }
    static PrivilegedCommand Rename(const QString& from, const QString& to) { return {Verb::Rename, {from, to}}; }
    static PrivilegedCommand Remove(const QString& path) { return {Verb::Remove, {path}}; }
    static PrivilegedCommand Link(const QString& target, const QString& link) { return {Verb::Link, {target, link}}; }
    static PrivilegedCommand SetOwnerAndMode(const QString& path) { return {Verb::SetOwnerAndMode, {path}}; }

    struct ToolCall {
        QString program;
        QStringList arguments;
        bool operator==(const ToolCall& o) const { return program == o.program && arguments == o.arguments; }
    };
    // The system tools that carry the command out, in order.
    QList<ToolCall> ToolCalls() const;

    // Empty when a path holds a tab, a line break or a zero character (such a path cannot be sent).
    QString Line() const;
    static std::optional<PrivilegedCommand> Parse(const QString& line);

    bool operator==(const PrivilegedCommand& o) const { return verb == o.verb && paths == o.paths; }
};

// Status codes of privileged runs. The password request of pkexec ends with 126 when the user dismissed it and
// 127 when authorisation was refused; they become the cancelled and refused codes, and every code from 5530 to
// 5540 stops the installation.
namespace AuthCodes {
inline constexpr int Cancelled = 5530;
inline constexpr int Refused = 5531;
// The helper refused the command (a path outside its places, a symbolic link on the way).
inline constexpr int HelperRefused = 250;
inline constexpr int HelperCannotRead = 251;
// The helper could not be started at all (no pkexec, no helper).
inline constexpr int Unavailable = -1;

inline bool IsFatal(int code) { return static_cast<unsigned>(code) - 5530u <= 10u; }
}  // namespace AuthCodes
