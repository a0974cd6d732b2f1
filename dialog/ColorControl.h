#pragma once

#include <QRgb>
#include <QToolButton>
#include <QVector>
#include <QWidget>
#include <boost/shared_ptr.hpp>

#include "dialog/ParameterControl.h"
#include "foundation/KvColor.h"

class QAction;
class QLabel;
class QMenu;
class QToolButton;

// The six most recent colours shared by every colour control of the process, entry 0 the newest. It loads itself
// from the preferences when made and saves itself when it goes.
class ColorHistory {
public:
    ColorHistory();
    ~ColorHistory();
    ColorHistory(const ColorHistory&) = delete;
    ColorHistory& operator=(const ColorHistory&) = delete;

    static constexpr int Size = 6;
    void AddColorToHistory(const KvColor& color);
    KvColor GetRecentColor(int n) const;

private:
    QVector<KvColor> colors;
};

// The colour shown beside a colour control's label; a click asks the host to pick a colour.
class ColorControlSwatch : public QWidget {
    Q_OBJECT
public:
    explicit ColorControlSwatch(QWidget* parent = nullptr);

    void SetColor(const KvColor& color);
    KvColor Color() const { return color; }

signals:
    void ColorPicked(const KvColor& color);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool pressed = false;
    KvColor color;
    bool picking = false;
};

class ColorControl : public ParameterControl {
    Q_OBJECT
public:
    ColorControl(int key, const QString& label, const QString& toolTip, bool offerEyedropper);
    ~ColorControl() override;

    QVector<int> GetKeys() const override;
    KvColor GetSelectedColor() const;
    void InitColors();

    ColorControlSwatch* Swatch() const { return swatch; }
    QMenu* Menu() const { return menu; }
    bool EyedropperActive() const { return eyedropperActive; }

    static boost::shared_ptr<ColorHistory> history;
    static int RefCounter;

    // The 16 x 16 picture of a colour in the menu: a black frame, a white ring and a 12 x 12 square of the colour.
    static QPixmap MenuColorImage(const KvColor& color);

public slots:
    void SetValueWithKey(int key, QVariant value) override;
    void SwatchColorPicked(const KvColor& color);
    void EyedropperSelected();
    void ForegroundSelected();
    void BackgroundSelected();
    void WhiteSelected();
    void BlackSelected();
    void ColorHistorySelected();
    void EyeDropperColorSelected(QRgb rgb);

signals:
    void colorSelected(QRgb rgb);
    void AddUndoStep();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Choose(const KvColor& color);
    void RenewHistoryIcons();
    void EndEyedropper();

    QLabel* label;
    ColorControlSwatch* swatch;
    QToolButton* menuButton;
    QVector<QAction*> historyActions;
    KvColor foreground;
    KvColor background;
    KvColor white;
    KvColor black;
    QMenu* menu;
    bool eyedropperActive = false;
    bool eyedropperOffered;
};

// The tone curve's black, gray and white point pickers: a click starts picking, the next release over the
// preview reads the colour under the cursor.
class ColorPickButton : public QToolButton {
    Q_OBJECT
public:
    // level: -1 black point, 0 gray point, 1 white point.
    explicit ColorPickButton(int level, QWidget* parent = nullptr);
    ~ColorPickButton() override;

    int Level() const { return level; }
    bool Picking() const { return picking; }

public slots:
    void GetColor();

signals:
    void colorSelected(int level, QRgb rgb);
    void ChangeShowOriginal(bool showOriginal);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Stop();

    bool picking = false;
    int level;
};
