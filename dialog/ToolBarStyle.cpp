#include "dialog/ToolBarStyle.h"

QSize ToolBarStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                     const QWidget* widget) const
{
    QSize s = QProxyStyle::sizeFromContents(type, option, size, widget);
    // The tool bar is short of room; its boxes need less margin than the platform gives them.
    if (type == CT_ComboBox) s.setWidth(s.width() - 15);
    return s;
}
