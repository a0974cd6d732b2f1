#pragma once

#include <QChar>
#include <QLineEdit>
#include <QSet>
#include <QString>

// The editable field of the tool bar's zoom box: it shows the scene's zoom as a percentage and turns a typed or
// chosen percentage into a zoom between 0.01 and 32. Only digits and editing keys reach the field.
class ZoomLineEdit : public QLineEdit {
    Q_OBJECT
public:
    ZoomLineEdit();

    double Zoom() const { return zoom; }

signals:
    void NewZoomLevel(double zoom);

public slots:
    void textModified();
    void newZoomValue(double newZoom);

protected:
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    double zoom = 1.0;
    QSet<QChar> allowedKeys;
    QString lastText;
};
