/*
 * Shows the stop and pause/resume items of a running recording, either as two tray icons or as a
 * small strip of buttons. CaptureTrayMenu keeps the text and the state for its whole life, while
 * the Impl exists only between Show and Hide and is filled from those kept values when it is
 * built. A click goes from the Qt signal through the Impl to StopClicked or PauseResumeClicked,
 * which run a copy of the matching callback. That callback may call Hide and so destroy the Impl
 * inside its own signal, which is why the items are disconnected at once but deleted later.
 */
#include "UI/Menus/CaptureTrayMenu.h"

#include <QApplication>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QPixmap>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QToolButton>
#include <QWidget>

#include "sdk/gui/Screens.h"

namespace {

QString const ICON_STOP = QStringLiteral(":/TrayMenu/stop.png");
QString const ICON_PAUSE = QStringLiteral(":/TrayMenu/pause.png");
QString const ICON_RECORD = QStringLiteral(":/TrayMenu/record.png");

// The strip keeps this far from the screen's edges.
int const STRIP_MARGIN = 4;

QIcon Image(QString const& path)
{
    return QIcon(QPixmap(path));
}

// Texts are marked with QT_TRANSLATE_NOOP at their use, so the catalogue tools find them.
QString Tr(char const* text)
{
    return QCoreApplication::translate("CaptureTrayMenu", text);
}

// The image stands for what a click will do, not for the present state: PAUSED gives the record
// image.
QString StateImage(AbstractCaptureTrayMenu::CaptureState state)
{
    return state == AbstractCaptureTrayMenu::PAUSED ? ICON_RECORD : ICON_PAUSE;
}

QString StateToolTip(AbstractCaptureTrayMenu::CaptureState state)
{
    return state == AbstractCaptureTrayMenu::PAUSED ? Tr(QT_TRANSLATE_NOOP("CaptureTrayMenu", "Resume recording"))
                                                    : Tr(QT_TRANSLATE_NOOP("CaptureTrayMenu", "Pause recording"));
}

// The pause/resume item of either presentation (a tray icon or a strip button) shows the state.
template <typename Item>
void ShowStateOn(Item* item, AbstractCaptureTrayMenu::CaptureState state)
{
    // The callers pass the content of a QPointer, which is null once Qt has deleted the item.
    if (!item)
        return;
    item->setIcon(Image(StateImage(state)));
    item->setToolTip(StateToolTip(state));
}

}  // namespace

QSize const CaptureTrayMenu::kImageSize(16, 16);

// The items while shown. Their Qt objects are released with deleteLater: a click hides the items
// from inside the click's own signal.
class CaptureTrayMenu::Impl
{
public:
    // The owner holds this object in m_impl and outlives it, so the plain pointer stays valid.
    explicit Impl(CaptureTrayMenu* owner) : m_owner(owner) {}
    virtual ~Impl() {}

    virtual void SetText(QString const& text) = 0;
    // RECORDING or PAUSED only; other values leave the item as it is.
    void ApplyState(CaptureState state)
    {
        if (state != RECORDING && state != PAUSED)
            return;
        // Remembered so that a click is judged by what the item offers. After PAUSED, a value
        // outside the enum leaves PAUSED here, and the click still resumes.
        m_applied = state;
        ShowState(state);
    }
    // Each presentation overrides just the getters of what it shows; the others keep answering
    // null.
    virtual QSystemTrayIcon* StopItem() const { return nullptr; }
    virtual QSystemTrayIcon* PauseResumeItem() const { return nullptr; }
    virtual QWidget* Strip() const { return nullptr; }

protected:
    virtual void ShowState(CaptureState state) = 0;

    // Nothing of the Impl is used after the owner's callback has run: the callback may hide the items.
    void StopClick() { m_owner->StopClicked(); }
    void PauseResumeClick() { m_owner->PauseResumeClicked(m_applied); }

    CaptureTrayMenu* m_owner;
    CaptureState m_applied = RECORDING;
};

namespace {

class TrayImpl : public CaptureTrayMenu::Impl
{
public:
    explicit TrayImpl(CaptureTrayMenu* owner) : Impl(owner)
    {
        // Neither icon has a parent that would free it, so the destructor must release both.
        m_stop = new QSystemTrayIcon(Image(ICON_STOP));
        m_pauseResume = new QSystemTrayIcon();
        // Trigger is the plain click. Other reasons, such as a double click or the context menu
        // request, do nothing.
        QObject::connect(m_stop, &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger)
                StopClick();
        });
        QObject::connect(m_pauseResume, &QSystemTrayIcon::activated,
                         [this](QSystemTrayIcon::ActivationReason reason) {
                             if (reason == QSystemTrayIcon::Trigger)
                                 PauseResumeClick();
                         });
        // The second icon was made without an image and needs one before it is shown. The virtual
        // ShowState can be reached from here, but not from the base constructor, where it is still
        // pure.
        ApplyState(CaptureTrayMenu::RECORDING);
        m_stop->show();
        m_pauseResume->show();
    }

    ~TrayImpl() override
    {
        for (QSystemTrayIcon* item : {m_pauseResume.data(), m_stop.data()}) {
            if (!item)
                continue;
            // The lambdas capture this, so the connections must end before the Impl does. The icon
            // itself lives on until the event loop deletes it, since it may be emitting the click
            // right now.
            QObject::disconnect(item, nullptr, nullptr, nullptr);
            item->hide();
            item->deleteLater();
        }
    }

    void SetText(QString const& text) override
    {
        if (m_stop)
            m_stop->setToolTip(text);
    }
    QSystemTrayIcon* StopItem() const override { return m_stop; }
    QSystemTrayIcon* PauseResumeItem() const override { return m_pauseResume; }

protected:
    void ShowState(CaptureTrayMenu::CaptureState state) override { ShowStateOn(m_pauseResume.data(), state); }

private:
    QPointer<QSystemTrayIcon> m_stop;
    QPointer<QSystemTrayIcon> m_pauseResume;
};

class StripImpl : public CaptureTrayMenu::Impl
{
public:
    explicit StripImpl(CaptureTrayMenu* owner) : Impl(owner)
    {
        // The window flag, WA_ShowWithoutActivating and the buttons' NoFocus together keep the
        // strip from taking the keyboard focus from the window in use.
        m_strip = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                           Qt::WindowDoesNotAcceptFocus);
        // The style sheet below selects the strip by this name; a plain QWidget rule would put the
        // border on the buttons too.
        m_strip->setObjectName(QStringLiteral("captureTrayStrip"));
        m_strip->setAttribute(Qt::WA_ShowWithoutActivating);
        m_strip->setWindowTitle(Tr(QT_TRANSLATE_NOOP("CaptureTrayMenu", "Recording")));
        m_strip->setStyleSheet(QStringLiteral(
            "QWidget#captureTrayStrip { background-color: #f4f4f4; border: 1px solid #9a9a9a; }"
            "QToolButton { color: #202020; background: transparent; border: none; padding: 3px 6px; }"
            "QToolButton:hover { background-color: #dcdcdc; }"
            "QToolButton:pressed { background-color: #c8c8c8; }"));
        // The layout and both buttons are children of the strip, so deleting the strip frees them
        // all.
        QHBoxLayout* layout = new QHBoxLayout(m_strip);
        layout->setContentsMargins(2, 2, 2, 2);
        layout->setSpacing(2);

        m_stop = new QToolButton(m_strip);
        m_stop->setObjectName(QStringLiteral("stopButton"));
        m_stop->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        m_stop->setIcon(Image(ICON_STOP));
        m_stop->setIconSize(CaptureTrayMenu::kImageSize);
        m_stop->setToolTip(Tr(QT_TRANSLATE_NOOP("CaptureTrayMenu", "Stop recording")));
        m_stop->setFocusPolicy(Qt::NoFocus);
        layout->addWidget(m_stop);

        m_pauseResume = new QToolButton(m_strip);
        m_pauseResume->setObjectName(QStringLiteral("pauseResumeButton"));
        m_pauseResume->setToolButtonStyle(Qt::ToolButtonIconOnly);
        m_pauseResume->setIconSize(CaptureTrayMenu::kImageSize);
        m_pauseResume->setFocusPolicy(Qt::NoFocus);
        layout->addWidget(m_pauseResume);

        QObject::connect(m_stop, &QToolButton::clicked, [this]() { StopClick(); });
        QObject::connect(m_pauseResume, &QToolButton::clicked, [this]() { PauseResumeClick(); });
        // The image comes before Place, because Place measures the strip with its contents.
        ApplyState(CaptureTrayMenu::RECORDING);
        Place();
        m_strip->show();
        m_strip->raise();
    }

    ~StripImpl() override
    {
        // If the strip is gone, its child buttons are gone with it and nothing is left to release.
        if (!m_strip)
            return;
        for (QToolButton* button : {m_stop.data(), m_pauseResume.data()}) {
            if (button)
                QObject::disconnect(button, nullptr, nullptr, nullptr);
        }
        m_strip->hide();
        m_strip->deleteLater();
    }

    void SetText(QString const& text) override
    {
        if (!m_stop)
            return;
        m_stop->setText(text);
        // The new text changes the strip's width, and the strip is anchored at its right edge, so
        // it has to move.
        Place();
    }
    QWidget* Strip() const override { return m_strip; }

protected:
    void ShowState(CaptureTrayMenu::CaptureState state) override { ShowStateOn(m_pauseResume.data(), state); }

private:
    // Top right of the primary screen's free area.
    void Place()
    {
        if (!m_strip)
            return;
        // The position below needs the fitted width, so the size is settled first.
        m_strip->adjustSize();
        QRect const screen = Tolbek::Gui::Screens().AvailableGeometry(Tolbek::Gui::Screens().PrimaryScreen());
        // QRect::right() is the last column inside, hence the + 1. With a free area of columns 0
        // to 1919 and a strip 120 wide, x is 1919 + 1 - 120 - 4 = 1796, which leaves four columns
        // free.
        m_strip->move(screen.right() + 1 - m_strip->width() - STRIP_MARGIN, screen.top() + STRIP_MARGIN);
    }

    QPointer<QWidget> m_strip;
    QPointer<QToolButton> m_stop;
    QPointer<QToolButton> m_pauseResume;
};

}  // namespace

CaptureTrayMenu::CaptureTrayMenu(Presentation presentation)
    : m_state(RECORDING), m_presentation(presentation)
{
}

CaptureTrayMenu::~CaptureTrayMenu()
{
    // The destructor is defined here because unique_ptr can delete an Impl only where its type is
    // complete.
    m_text.clear();
    m_impl.reset();
}

void CaptureTrayMenu::Show()
{
    // A second Show keeps the present items and does not look at the tray again; that takes a Hide
    // first.
    if (m_impl)
        return;
    bool const tray = m_presentation == TRAY_ICONS ||
                      (m_presentation == AUTOMATIC && QSystemTrayIcon::isSystemTrayAvailable());
    if (tray)
        m_impl.reset(new TrayImpl(this));
    else
        m_impl.reset(new StripImpl(this));
    // A new Impl starts without text and as RECORDING, so what was set while hidden is applied
    // now.
    m_impl->SetText(QString::fromUtf8(m_text.c_str()));
    m_impl->ApplyState(m_state);
}

void CaptureTrayMenu::Hide()
{
    m_impl.reset();
}

void CaptureTrayMenu::SetText(std::string const& text)
{
    // The blank belongs to the kept text: "0:05" is stored and shown as " 0:05".
    m_text = " " + text;
    if (m_impl)
        m_impl->SetText(QString::fromUtf8(m_text.c_str()));
}

void CaptureTrayMenu::SetCaptureState(CaptureState state)
{
    m_state = state;
    if (m_impl)
        m_impl->ApplyState(state);
}

QSystemTrayIcon* CaptureTrayMenu::StopItem() const
{
    return m_impl ? m_impl->StopItem() : nullptr;
}

QSystemTrayIcon* CaptureTrayMenu::PauseResumeItem() const
{
    return m_impl ? m_impl->PauseResumeItem() : nullptr;
}

QWidget* CaptureTrayMenu::Strip() const
{
    return m_impl ? m_impl->Strip() : nullptr;
}

void CaptureTrayMenu::StopClicked() const
{
    // The copy keeps the function alive while it runs, even if the callback replaces
    // m_stopCallback or hides the items. An unset callback is skipped.
    boost::function<void()> const callback = m_stopCallback;
    if (callback)
        callback();
}

void CaptureTrayMenu::PauseResumeClicked(CaptureState applied) const
{
    // The click changes no state by itself; the item turns over only when SetCaptureState is
    // called.
    boost::function<void()> const callback = applied == PAUSED ? m_resumeCallback : m_pauseCallback;
    if (callback)
        callback();
}
