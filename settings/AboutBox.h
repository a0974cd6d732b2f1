#pragma once

#include <QDialog>
#include <QLabel>

// A label of the about box: a left click on it closes the box.
class AboutBoxLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool pressed = false;
};

// The product, its version, the Qt it runs on, the credits and the maker's notice, in a window without a title
// bar that a left click closes.
class AboutBox : public QDialog {
    Q_OBJECT
public:
    explicit AboutBox(QWidget* parent);

    static QString GetVersion();
    // The credits from the installed file, else from the built-in resource, up to a first zero byte.
    static QString CreditsText();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    AboutBoxLabel* productLogo;
    AboutBoxLabel* makerLogo;
    bool pressed = false;
};
