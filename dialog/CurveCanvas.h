#pragma once

#include <QPoint>
#include <QWidget>

class ToneCurve;

// The 260 x 260 square on which the control points of one tone-curve channel are added, dragged and dragged
// out. It edits the tone-curve control's curve, which it does not own.
class CurveCanvas : public QWidget {
    Q_OBJECT
public:
    static constexpr int Size = 260;
    static constexpr int MaxPoints = 25;

    explicit CurveCanvas(ToneCurve* curve, QWidget* parent = nullptr);

    void SetChannel(int c) { channel = c; }
    int Channel() const { return channel; }
    void SetGrayMode(bool gray) { grayMode = gray; }

    // The widget pixel at which a curve point is drawn, in the current orientation.
    static QPoint PointPosition(float input, float output);

signals:
    void curveChanged();
    void mouseMoved(float x, float y, bool selected, bool readOnly);
    void AddUndoStep();
    void selectionChanged(bool selected);

public slots:
    void changeInput(double percent);
    void changeOutput(double percent);
    void deleteSelectedPoint();

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QPoint Mirrored(const QPoint& p) const;
    // The input of the point nearest to p within the hit radius, or -1.
    float HitTest(const QPoint& p) const;
    void ValueAt(const QPoint& p, float& input, float& output) const;
    bool HasSelection() const;
    float Selected() const;
    bool InputTaken(float input) const;
    // Moves the selected point to another input, keeping its output.
    void MoveSelectedTo(float input);
    void DrawChannel(QPainter& painter, int c);

    float hitRadius = 10.0f;
    ToneCurve* curve;
    int channel = 0;
    int grabOffsetY = 0;
    int grabOffsetX = 0;
    bool dragging = false;
    QPoint lastCursor;
    int direction = 0;
    bool grayMode = false;
    bool endPointGrabbed = false;
};

// A gradient beside the canvas showing the input or output brightness range; a click flips the orientation of
// every bar and canvas.
class CanvasBar : public QWidget {
    Q_OBJECT
public:
    explicit CanvasBar(QWidget* parent = nullptr);

    // The flipped ("pigment") orientation, shared by the process; a new bar returns it to normal.
    static bool Pigment;

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};
