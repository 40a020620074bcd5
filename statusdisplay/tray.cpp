#include "statusdisplay/tray.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QVBoxLayout>

#include "gui/app.h"
#include "gui/translate.h"
#include "statusdisplay/tray_images.h"

namespace zv::statusdisplay {
namespace {

QString t(const char* text) { return gui::qtranslate("zvstat", text); }

const char* image_name(TrayImage image) {
    switch (image) {
        case TrayImage::ProtectionOn:
            return "protection on";
        case TrayImage::ProtectionOff:
            return "protection off";
        case TrayImage::Configure:
            return "configure";
        case TrayImage::Information:
            return "information";
        case TrayImage::Committing:
            return "committing";
    }
    return "?";
}

}  // namespace

StatusTexts translated_status_texts() {
    StatusTexts texts;
    texts.on = gui::translate("zvstat", "Schutz ist aktiviert");
    texts.off = gui::translate("zvstat", "Schutz ist deaktiviert");
    texts.committing = gui::translate("zvstat", "Änderungen werden übernommen");
    return texts;
}

AboutDialog::AboutDialog(StatusPresenter& presenter) : presenter_(presenter) {
    setWindowTitle(t("Über zorvik 4.0"));
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);

    auto* logo = new QLabel(this);
    logo->setPixmap(draw_tray_image(TrayImage::ProtectionOn, 48));
    logo->setAlignment(Qt::AlignTop);
    auto* title = new QLabel(t("zorvik Statusanzeige"), this);
    QFont bold = title->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    title->setFont(bold);

    version_ = new QLabel(this);
    driver_ = new QLabel(this);
    for (QLabel* l : {version_, driver_}) l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignLeft);
    form->addRow(t("Version:"), version_);
    form->addRow(t("Treiber:"), driver_);

    auto* text = new QVBoxLayout;
    text->addWidget(title);
    text->addSpacing(6);
    text->addLayout(form);
    text->addStretch();
    auto* top = new QHBoxLayout;
    top->addWidget(logo);
    top->addSpacing(12);
    top->addLayout(text, 1);

    close_ = new QPushButton(t("S&chließen"), this);
    close_->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(close_);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addSpacing(10);
    layout->addLayout(buttons);
    setMinimumWidth(320);

    connect(close_, &QPushButton::clicked, this, [this] { presenter_.close_about(); });
}

void AboutDialog::refresh() {
    const auto& a = presenter_.about();
    version_->setText(gui::to_qt(a.version));
    driver_->setText(gui::to_qt(a.driver));
    if (a.open && !isVisible()) {
        adjustSize();
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect r = rect();
            r.moveCenter(screen->availableGeometry().center());
            move(r.topLeft());
        }
        show();
        raise();
        activateWindow();
    } else if (!a.open && isVisible()) {
        hide();
    }
}

void AboutDialog::reject() { presenter_.close_about(); }

void AboutDialog::closeEvent(QCloseEvent* event) {
    presenter_.close_about();
    event->accept();
}

TrayView::TrayView(StatusPresenter& presenter, LogLine log, bool system_tray)
    : presenter_(presenter), log_(std::move(log)), about_(presenter) {
    configure_ = menu_.addAction(tray_icon(TrayImage::Configure), t("Konfigurieren"));
    info_ = menu_.addAction(tray_icon(TrayImage::Information), t("Informationen"));
    QObject::connect(configure_, &QAction::triggered, [this] { presenter_.configure(); });
    QObject::connect(info_, &QAction::triggered, [this] { presenter_.show_about(); });

    if (system_tray) {
        // Made even without a notification area: the panel may start after us at login,
        // and the icon appears once it is there.
        icon_ = std::make_unique<QSystemTrayIcon>();
        icon_->setContextMenu(&menu_);
        QObject::connect(icon_.get(), &QSystemTrayIcon::activated,
                         [this](QSystemTrayIcon::ActivationReason reason) {
                             if (reason == QSystemTrayIcon::DoubleClick) presenter_.configure();
                         });
        if (!QSystemTrayIcon::isSystemTrayAvailable() && log_)
            log_("no notification area in this session yet: the icon shows once there is one");
    }
    refresh();
}

TrayView::~TrayView() {
    if (icon_) icon_->hide();
}

void TrayView::refresh() {
    const TrayState& s = presenter_.tray();
    if (shown_ != s) {
        if (icon_) {
            icon_->setIcon(tray_icon(s.image));
            icon_->setToolTip(gui::to_qt(s.hint));
            icon_->setVisible(s.visible);
        }
        if (log_)
            log_(std::string("icon ") + std::to_string(static_cast<int>(s.image)) + " (" +
                 image_name(s.image) + "), " + (s.visible ? "shown" : "hidden") + ", \"" + s.hint +
                 "\"");
        shown_ = s;
    }
    about_.refresh();
}

}  // namespace zv::statusdisplay
