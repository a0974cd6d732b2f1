#include "settings/AboutBox.h"

#include <QFile>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "SilvaneConfig.h"
#include "framework/BaseGraphicsApplication.h"
#include "settings/SettingsResources.h"

// Only remembers the press; the click counts on release, so a release without a left press on this
// label does nothing.
void AboutBoxLabel::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) pressed = true;
    QLabel::mousePressEvent(event);
}

void AboutBoxLabel::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && pressed) {
        // Cleared before the signal, because the connected accept runs inside the emit.
        pressed = false;
        emit clicked();
        return;
    }
    QLabel::mouseReleaseEvent(event);
}

// SILVANE_VERSION has to be a string literal, since QStringLiteral works on literals only.
QString AboutBox::GetVersion() { return QStringLiteral(SILVANE_VERSION); }

QString AboutBox::CreditsText()
{
    // "AppData:" is a Qt search-path prefix. If it leads to no readable file, the same QFile
    // object is pointed at the built-in text; if that fails too, the credits are empty.
    QFile file(QStringLiteral("AppData:AboutBox/Credits.txt"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        file.setFileName(QStringLiteral(":/credits.txt"));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return QString();
    }
    // Cuts at the first zero byte, so "AB\0CD" gives "AB". The rest is read as Latin-1, one
    // character per byte, so a credits file saved as UTF-8 would show its accented letters
    // wrongly.
    QByteArray bytes = file.readAll();
    const int zero = bytes.indexOf('\0');
    if (zero >= 0) bytes.truncate(zero);
    return QString::fromLatin1(bytes);
}

AboutBox::AboutBox(QWidget* parent) : QDialog(parent)
{
    InitSettingsResources();
    BaseGraphicsApplication::InitProductSpecificResources();
    // CustomizeWindowHint without any title or button hints leaves no close button, which is why
    // the clicks matter.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::MSWindowsFixedSizeDialogHint);
    setStyleSheet(QStringLiteral("QLabel { padding: 0 0 0 0; } QWidget { font-size:11pt; }"));
    setObjectName(QStringLiteral("AboutBox"));
    auto* layout = new QVBoxLayout;
    layout->setSpacing(2);
    // Every label is made through this helper; one created without it would swallow the wiring to
    // accept and leave a spot that does not close the box that way.
    auto label = [this](const QString& text = QString()) {
        auto* l = new AboutBoxLabel(text, this);
        connect(l, &AboutBoxLabel::clicked, this, &AboutBox::accept);
        return l;
    };
    productLogo = label();
    productLogo->setObjectName(QStringLiteral("productLogo"));
    productLogo->setPixmap(QPixmap(QStringLiteral(":/product_logo.png")));
    productLogo->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    layout->addWidget(productLogo, 0, Qt::AlignHCenter);
    // The bold tag opens in the first translated piece and closes in the last literal, so a
    // translation must keep its <b>.
    AboutBoxLabel* version = label(tr("Product Version: <b>") + GetVersion() + tr(" x64") + tr(" Release") + "</b>");
    version->setObjectName(QStringLiteral("versionLabel"));
    layout->addWidget(version);
    // qVersion() names the Qt library loaded at run time, which can differ from the one compiled
    // against.
    AboutBoxLabel* qt = label(tr("Qt Version: <b>%1</b>").arg(QString::fromLatin1(qVersion())));
    qt->setObjectName(QStringLiteral("qtVersionLabel"));
    layout->addWidget(qt);
    AboutBoxLabel* credits = label(CreditsText());
    credits->setObjectName(QStringLiteral("creditsLabel"));
    layout->addWidget(credits, 0, Qt::AlignHCenter);
    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(2);
    makerLogo = label();
    makerLogo->setObjectName(QStringLiteral("makerLogo"));
    makerLogo->setPixmap(QPixmap(QStringLiteral(":/kelvora_logo.png")));
    makerLogo->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    bottom->addWidget(makerLogo);
    AboutBoxLabel* notice = label(BaseGraphicsApplication::GetCopyrightText());
    notice->setObjectName(QStringLiteral("noticeLabel"));
    notice->setWordWrap(true);
    notice->setMargin(20);
    bottom->addWidget(notice, 0, Qt::AlignBottom);
    layout->addLayout(bottom);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    setSizeGripEnabled(false);
    setLayout(layout);
}

void AboutBox::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) pressed = true;
    QDialog::mousePressEvent(event);
}

// Handles clicks that reach the dialog itself, with the same pairing of press and release as the
// labels.
void AboutBox::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && pressed) {
        pressed = false;
        accept();
        return;
    }
    QDialog::mouseReleaseEvent(event);
}
