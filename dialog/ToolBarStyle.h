#pragma once

#include <QProxyStyle>

// The application's style with narrower combo boxes, for the tool bar's zoom and split-mode boxes.
class ToolBarStyle : public QProxyStyle {
    Q_OBJECT
public:
    ToolBarStyle() = default;

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override;
};
