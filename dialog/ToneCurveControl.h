#pragma once

#include <QItemDelegate>
#include <QRgb>
#include <QVector>

#include "dialog/ParameterControl.h"
#include "effects/curves/ToneCurve.h"

class ColorPickButton;
class ComboNoWheel;
class CurveCanvas;
class CanvasBar;
class DoubleSpinBox;
class IntSliderControl;
class QPushButton;

// Paints a channel item with its Alt-key shortcut at the right.
class ChannelItemDelegate : public QItemDelegate {
    Q_OBJECT
public:
    using QItemDelegate::QItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The four tone curves of the Tone tab ('CErg' master, 'CEre', 'CEgr', 'CEbl'), edited on the canvas, with the
// adjuster sliders, the point pickers and the Input and Output fields, saved to and loaded from curve files.
class ToneCurveControl : public ParameterControl {
    Q_OBJECT
public:
    explicit ToneCurveControl(QWidget* unusedParent = nullptr);

    QVector<int> GetKeys() const override;

    ToneCurve& Curve() { return curve; }
    CurveCanvas* Canvas() const { return canvas; }
    ComboNoWheel* ChannelBox() const { return channelBox; }
    int CurrentChannel() const { return channel; }
    IntSliderControl* AdjusterSlider(int localKey) const { return sliders[localKey]; }
    DoubleSpinBox* InputField() const { return inputField; }
    DoubleSpinBox* OutputField() const { return outputField; }
    ColorPickButton* PointPicker(int level) const { return pickers[level + 1]; }

signals:
    void AddUndoStep();
    void ChangeShowOriginal(bool showOriginal);

public slots:
    void currentChannelChanged(int index);
    void OnmouseMoved(float x, float y, bool selected, bool readOnly);
    void SetValueWithKey(int key, QVariant value) override;
    void UpdateSlidersFromValues();
    void SendUndoStep();
    void setRGBChannel();
    void setRedChannel();
    void setGreenChannel();
    void setBlueChannel();
    void sendNewCurve();
    void sliderChanged(int localKey, QVariant value);
    void Save();
    void Load();
    void Reset();
    void setColor(int level, QRgb rgb);
    void onChangeShowOriginal(bool showOriginal);

private:
    void SendAllCurves();
    void SelectChannel(int c);
    void ShowError(const QString& text);

    QVector<int> keys;
    ToneCurve curve;
    bool grayMode = false;
    CurveCanvas* canvas;
    CanvasBar* outputBar;
    CanvasBar* inputBar;
    ComboNoWheel* channelBox;
    int channel = 0;
    DoubleSpinBox* inputField;
    DoubleSpinBox* outputField;
    QPushButton* deleteButton;
    ColorPickButton* pickers[3];
    IntSliderControl* sliders[4];
};
