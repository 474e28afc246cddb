// The main window's choice of the capture area: the preset list, the size fields, the area
// notifications of the area windows and the full-screen selection.

#include "UI/MainWindow/VLMainWindow.h"

#include <QSpinBox>
#include <QStandardItem>
#include <QStandardItemModel>
#include <QtGlobal>

#include <glog/logging.h>

#include <algorithm>

#include "Core/Base/DeviceTypeId.h"
#include "Core/Interfaces/Keys.h"
#include "Core/Interfaces/Property.h"
#include "Settings/CaptureSourceProvidersController.h"
#include "Settings/ICaptureSourceSettingsProvider.h"
#include "Settings/IGeneralSettingsController.h"
#include "UI/MainWindow/VLMainWindowSettings.h"
#include "UI/SelectAreaWidget/modifyareawindow.h"
#include "UI/SelectAreaWidget/selectareawindow.h"
#include "UI/SelectAreaWidget/selectedareanotificationpublisher.h"
#include "Utils/CommonUtils.h"
#include "sdk/gui/ISettingsManager.h"
#include "sdk/gui/Screens.h"
#include "ui_VLMainWindow.h"

namespace Keys = Tolbek::Vistrel::Keys;
using Tolbek::Core::Property;
using VLMainWindowSettings::Settings;

namespace {

int const AREA_VALUE_ROLE = Qt::UserRole + 1;  // 33: the row's rectangle
int const AREA_TYPE_ROLE = Qt::UserRole + 2;   // 34: its ScreenTypeId

// The smallest side the area windows allow; a saved side below it is not usable.
int const MIN_AREA_SIDE = 15;

// The position of -1 marks an area without a place, while the size is still usable.
// FillPresetComboBox looks for a negative left or top and then takes the position from the current
// screen provider.
QRect const NEVER_SAVED(-1, -1, 640, 480);

// The integer at a path of child names, or the default when a step is missing or not a number.
long long IntAt(Property const& tree, std::initializer_list<char const*> path, long long fallback)
{
    Property const* node = &tree;
    for (char const* name : path) {
        Property::const_iterator const child = node->FindChild(name);
        // Each step is compared with the end of the node it was searched in, so a path that breaks
        // off halfway gives the fallback just as a missing first name does.
        if (child == node->end())
            return fallback;
        node = &*child;
    }
    return node->GetType() == Tolbek::PROPERTY_INT64 ? node->GetInt64() : fallback;
}

// A missing child and one of another type both read as an empty string, so a display without a
// title still gets its row, only with a blank text.
std::string StringAt(Property const& tree, std::string const& name)
{
    Property::const_iterator const child = tree.FindChild(name);
    if (child == tree.end() || child->GetType() != Tolbek::PROPERTY_STRING)
        return std::string();
    return child->GetString();
}

// A header carries no rectangle under AREA_VALUE_ROLE. That absence, not the disabled state, is
// what makes OnCapturePresetChanged ignore the row and FillPresetComboBox refuse to keep it
// selected.
QStandardItem* Header(QString const& text)
{
    QStandardItem* item = new QStandardItem(text);
    item->setEnabled(false);
    return item;
}

// The item belongs to the model once it is appended. Its type is read back by
// GetScreenTypeIdAndWindowSize, its rectangle and type by OnCapturePresetChanged.
QStandardItem* AreaRow(QString const& text, QRect const& area, int type)
{
    QStandardItem* item = new QStandardItem(text);
    item->setData(area, AREA_VALUE_ROLE);
    item->setData(type, AREA_TYPE_ROLE);
    return item;
}

void SetArea(Property& node, QRect const& area)
{
    Property& leftTop = node.SetChild(Keys::LEFT_TOP);
    leftTop.SetChildT<long long>(Keys::X, area.left());
    leftTop.SetChildT<long long>(Keys::Y, area.top());
    Property& size = node.SetChild(Keys::SIZE);
    // QRect::right() is left + width - 1, hence the added 1: left 100 and width 640 give right
    // 739, and 739 + 1 - 100 is 640 again.
    size.SetChildT<long long>(Keys::WIDTH, area.right() + 1 - area.left());
    size.SetChildT<long long>(Keys::HEIGHT, area.bottom() + 1 - area.top());
}

}  // namespace

// The stored position counts from the top-left corner of the rectangle around all screens, not
// from the global origin, so a placed area has no negative coordinate.
QRect VLMainWindow::LoadSelectedArea()
{
    Tolbek::Gui::ISettingsManager& settings = Settings();
    int const x = settings.GetInt(VLMainWindowSettings::UserXID, -1);
    int const y = settings.GetInt(VLMainWindowSettings::UserYID, -1);
    int const width = settings.GetInt(VLMainWindowSettings::UserWidthID, 640);
    int const height = settings.GetInt(VLMainWindowSettings::UserHeightID, 480);
    // Exactly -1 passes, as it means that no position is known: (-1, -1) 800 x 600 comes back with
    // its own size if the screens are large enough, and skips the test against the screens below.
    if (x < -1 || y < -1 || width < 0 || height < 0)
        return NEVER_SAVED;
    // A side the frame cannot show, a side larger than the size boxes take (the screens'), or a
    // placed area that lies on none of today's screens, cannot be recorded: it reads as never saved.
    if (width < MIN_AREA_SIDE || height < MIN_AREA_SIDE)
        return NEVER_SAVED;
    QSize const screens = Tolbek::Gui::Screens().UnionRect().size();
    // The limit does not fall under MIN_AREA_SIDE even when the screens report an empty rectangle.
    if (width > std::max(screens.width(), MIN_AREA_SIDE) || height > std::max(screens.height(), MIN_AREA_SIDE)) {
        // The area is loaded again and again, for example on a refill of the list, so the same
        // oversized value is logged once until another one turns up. The initial QSize is (-1, -1)
        // and matches no size that gets this far.
        static QSize warned;
        if (warned != QSize(width, height)) {
            warned = QSize(width, height);
            LOG(WARNING) << "Settings: the stored capture area " << width << "x" << height
                         << " is larger than the screens; the default area is used";
        }
        return NEVER_SAVED;
    }
    QRect const area(x, y, width, height);
    if (x >= 0 && y >= 0) {
        // The screens are in global coordinates, so the area is moved there first. Any overlap is
        // enough; an area partly off the screens is kept.
        QRect const global = area.translated(Tolbek::Gui::Screens().UnionRect().topLeft());
        if (!Tolbek::Gui::Screens().Union().intersects(global))
            return NEVER_SAVED;
    }
    return area;
}

// Nothing is checked on writing: the range tests are all in LoadSelectedArea, which reads a
// position below -1 as never saved.
void VLMainWindow::SaveSelectedArea(QRect const& area)
{
    Tolbek::Gui::ISettingsManager& settings = Settings();
    settings.SetInt(VLMainWindowSettings::UserXID, area.left());
    settings.SetInt(VLMainWindowSettings::UserYID, area.top());
    settings.SetInt(VLMainWindowSettings::UserWidthID, area.right() + 1 - area.left());
    settings.SetInt(VLMainWindowSettings::UserHeightID, area.bottom() + 1 - area.top());
}

// For a primary screen of 1920 x 1080 at (0, 0), a size of 1280 x 720 gives (320, 180). A size
// larger than the screen gives negative coordinates, which the caller has to handle.
QPoint VLMainWindow::TopLeftPointForSize(QSize const& size) const
{
    Tolbek::Gui::IScreens& screens = Tolbek::Gui::Screens();
    QRect const primary = GlobalToArea(screens.ScreenGeometry(screens.PrimaryScreen()));
    // This holds for a rectangle of zero width and height, that is, without a known primary
    // screen. The size is then centred on all screens together, whose corner is (0, 0) in area
    // coordinates.
    if (primary.right() == primary.left() - 1 && primary.bottom() == primary.top() - 1) {
        QRect const all = screens.UnionRect();
        return QPoint((all.width() - size.width()) / 2, (all.height() - size.height()) / 2);
    }
    return QPoint(primary.left() + (primary.width() - size.width()) / 2,
                  primary.top() + (primary.height() - size.height()) / 2);
}

// The rectangle is stored twice, in area and in global coordinates, and both must describe the
// same place. The type is custom even for a preset's area; the preset's own type stays with its
// row in the list.
Property VLMainWindow::BuildProviderByArea(QRect area) const
{
    Property provider(Keys::ROOT_ID);
    provider.SetChildT<long long>(Keys::DEVICE_TYPE, Tolbek::Vistrel::SCREEN);
    provider.SetChildT<long long>(Keys::DEVICE_ID,
                                  m_providersController->GetCurrentDeviceByType(Tolbek::Vistrel::SCREEN));
    provider.SetChildT<long long>(Keys::SCREEN_TYPE, Tolbek::Vistrel::SCREEN_TYPE_CUSTOM);
    SetArea(provider.SetChild(Keys::CAPTURE_AREA), area);
    SetArea(provider.SetChild(Keys::CAPTURE_AREA_GLOBAL), AreaToGlobal(area));
    return provider;
}

// Disconnected while code fills both boxes: otherwise the first setValue would run
// OnSpinBoxValueChanged with the new width and the old height, and drop the preset. Calls do not
// nest, as one connect undoes any number of disconnects; the unique connection keeps a repeated
// connect from running the slot twice.
void VLMainWindow::ConnectSpinBoxes(bool connected)
{
    for (QSpinBox* spinBox : {m_ui->widthSpinBox, m_ui->heigthSpinBox}) {
        if (connected)
            connect(spinBox, QOverload<int>::of(&QSpinBox::valueChanged), this, &VLMainWindow::OnSpinBoxValueChanged,
                    Qt::UniqueConnection);
        else
            disconnect(spinBox, QOverload<int>::of(&QSpinBox::valueChanged), this,
                       &VLMainWindow::OnSpinBoxValueChanged);
    }
}

void VLMainWindow::FillPresetComboBox()
{
    ConnectSpinBoxes(false);
    QRect const saved = LoadSelectedArea();
    // Read before the model is cleared, which loses the current row. Row 0 is the Fullscreen
    // header, so only rows above it count as a choice.
    int row = m_ui->presetComboBox->currentIndex() > 0 ? m_ui->presetComboBox->currentIndex() : -1;

    QStandardItemModel* model = qobject_cast<QStandardItemModel*>(m_ui->presetComboBox->model());
    model->clear();
    Property const devices = m_providersController->GetAvaliableDevicesByType(Tolbek::Vistrel::SCREEN);
    unsigned long const count = devices.Count();

    model->appendRow(Header(tr("Fullscreen")));
    unsigned long i = 0;
    // One index walks the devices through all groups, so they must come sorted: full screens, then
    // standard, then wide. A device out of this order ends its group and keeps itself and what
    // follows out of the list.
    for (; i < count && IntAt(devices[i], {Keys::SCREEN_TYPE.c_str()}, -1) == Tolbek::Vistrel::SCREEN_TYPE_FULLSCREEN;
         ++i) {
        Property const& display = devices[i];
        QPoint const leftTop(static_cast<int>(IntAt(display, {"capture_area", "left_top", "x"}, 0)),
                             static_cast<int>(IntAt(display, {"capture_area", "left_top", "y"}, 0)));
        QSize const size(static_cast<int>(IntAt(display, {"capture_area", "size", "width"}, 0)),
                         static_cast<int>(IntAt(display, {"capture_area", "size", "height"}, 0)));
        // Only the corner needs converting; the 1 x 1 rectangle carries it through GlobalToArea,
        // and the size is used as reported.
        QRect const area(GlobalToArea(QRect(leftTop, QSize(1, 1))).topLeft(), size);
        model->appendRow(AreaRow(QString::fromUtf8(StringAt(display, Keys::TITLE).c_str()), area,
                                 Tolbek::Vistrel::SCREEN_TYPE_FULLSCREEN));
    }

    struct Group
    {
        Tolbek::Vistrel::ScreenTypeId type;
        QString header;
    };
    Group const groups[] = {{Tolbek::Vistrel::SCREEN_TYPE_STANDARD, tr("Standard")},
                            {Tolbek::Vistrel::SCREEN_TYPE_WIDE, tr("Widescreen")}};
    for (Group const& group : groups) {
        // The separator takes a row of its own in the model. With one display, row 2 is the
        // separator, row 3 the Standard header and row 4 the first standard size.
        m_ui->presetComboBox->insertSeparator(model->rowCount());
        model->appendRow(Header(group.header));
        for (; i < count && IntAt(devices[i], {Keys::SCREEN_TYPE.c_str()}, -1) == group.type; ++i) {
            QSize const size(static_cast<int>(IntAt(devices[i], {"capture_area", "size", "width"}, 0)),
                             static_cast<int>(IntAt(devices[i], {"capture_area", "size", "height"}, 0)));
            // The row count before the append is the index the new row will get. A match on the
            // size replaces the row kept from before the refill, and the last match wins.
            if (size == saved.size())
                row = model->rowCount();
            model->appendRow(AreaRow(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()),
                                     QRect(TopLeftPointForSize(size), size), group.type));
        }
    }

    // A row kept from before the refill must still be an area row (a separator or header has no area).
    if (row >= model->rowCount() || (row >= 0 && !model->item(row)->data(AREA_VALUE_ROLE).isValid()))
        row = -1;

    if (row < 0) {
        if (saved.width() < MIN_AREA_SIDE || saved.height() < MIN_AREA_SIDE) {
            qDebug("VLMainWindow::FillPresetComboBox() currentIndex == NO_VIDEO_PROVIDER_INDEX");
        } else {
            QPoint leftTop = saved.topLeft();
            if (saved.left() < 0 || saved.top() < 0) {
                Property const screen = m_settingsProvider->providerByType(Tolbek::Vistrel::SCREEN);
                leftTop = screen.Count() == 0
                              ? QPoint(0, 0)
                              : QPoint(static_cast<int>(IntAt(screen, {"capture_area", "left_top", "x"}, 0)),
                                       static_cast<int>(IntAt(screen, {"capture_area", "left_top", "y"}, 0)));
            }
            m_ui->widthSpinBox->setValue(saved.width());
            m_ui->heigthSpinBox->setValue(saved.height());
            SetCustomArea(QRect(leftTop, saved.size()));
            // An index past the end leaves the box without a current row (-1), which
            // GetScreenTypeIdAndWindowSize reports as a custom area.
            m_ui->presetComboBox->setCurrentIndex(m_ui->presetComboBox->count());
        }
    } else {
        // This must come before the preset is applied: it stores the saved area as the screen
        // provider, and OnCapturePresetChanged centres the preset's size on that provider's area.
        if (saved.left() >= 0 && saved.top() >= 0)
            SetCustomArea(saved);
        m_ui->presetComboBox->setCurrentIndex(row);
        // Called directly because setCurrentIndex emits no change when the row is already the
        // current one. It also reconnects the size boxes, which the connect below tolerates.
        OnCapturePresetChanged(row);
    }
    ConnectSpinBoxes(true);
}

void VLMainWindow::OnCapturePresetChanged(int row)
{
    QStandardItemModel* model = qobject_cast<QStandardItemModel*>(m_ui->presetComboBox->model());
    QStandardItem* item = model->item(row);
    // Index -1, set for a custom area, gives no item and ends here, as do headers and separators.
    if (!item || !item->data(AREA_VALUE_ROLE).isValid())
        return;
    ConnectSpinBoxes(false);
    QRect area = item->data(AREA_VALUE_ROLE).toRect();
    QVariant const kind = item->data(AREA_TYPE_ROLE);
    int const type = kind.isValid() ? kind.toInt() : Tolbek::Vistrel::SCREEN_TYPE_CUSTOM;
    m_ui->widthSpinBox->setValue(area.width());
    m_ui->heigthSpinBox->setValue(area.height());

    Property const screen = m_settingsProvider->providerByType(Tolbek::Vistrel::SCREEN);
    // A full-screen row has to stay on its display. Without a screen provider, the other rows keep
    // the centred place they got from TopLeftPointForSize.
    if (screen.Count() > 0 && type != Tolbek::Vistrel::SCREEN_TYPE_FULLSCREEN) {
        // The new size keeps the centre of the area chosen before.
        area.moveCenter(Tolbek::Vistrel::CommonUtils::IPropertyToQRect(screen).center());
        // A width of 1280 centred on x = 300 would start at -339 and is moved to 0. moveLeft
        // shifts the whole rectangle, where setLeft would change its width.
        if (area.left() < 0)
            area.moveLeft(0);
        if (area.top() < 0)
            area.moveTop(0);
    }
    Property const provider = BuildProviderByArea(area);
    m_settingsProvider->SetProvider(provider);
    if (m_modifyAreaWindow) {
        m_modifyAreaWindow->SetVideoProvider(provider);
        // The frame keeps the area on the screens: what it shows is what is recorded.
        area = m_modifyAreaWindow->SelectedArea();
    }
    ConnectSpinBoxes(true);
    // The preset ends like a drag of the frame: the window is placed, and the area is saved and
    // set as provider again, now with the rectangle the frame settled on.
    OnStopSelectedAreaChange(area);
}

// The argument is ignored since either box may have sent it; both are read. setSize keeps the
// top-left corner, so the area grows or shrinks to the right and downwards.
void VLMainWindow::OnSpinBoxValueChanged(int)
{
    QRect area = m_modifyAreaWindow ? m_modifyAreaWindow->SelectedArea() : LoadSelectedArea();
    area.setSize(QSize(m_ui->widthSpinBox->value(), m_ui->heigthSpinBox->value()));
    SetCustomArea(area);
}

// The order matters: the area is announced first so that the frame can take and correct it, and
// only then is the frame's rectangle read back for saving, recording and placing.
void VLMainWindow::SetCustomArea(QRect const& area)
{
    QRect applied = area;
    if (m_publisher)
        m_publisher->NotifySelectedAreaChanged(this, area);
    // The frame keeps a typed area inside the screens: save, record and place what it shows.
    if (m_modifyAreaWindow && !m_modifyAreaWindow->SelectedArea().isEmpty())
        applied = m_modifyAreaWindow->SelectedArea();
    SaveSelectedArea(applied);
    m_settingsProvider->SetProvider(BuildProviderByArea(applied));
    m_ui->presetComboBox->setCurrentIndex(m_ui->presetComboBox->count());
    PlaceBesideArea(applied);
}

void VLMainWindow::GetScreenTypeIdAndWindowSize(int& screenTypeId, int& width, int& height) const
{
    width = m_ui->widthSpinBox->value();
    height = m_ui->heigthSpinBox->value();
    int const row = m_ui->presetComboBox->currentIndex();
    // A header or separator has no type either, so it counts as custom just like no row at all.
    QVariant const type = row < 0 ? QVariant() : m_ui->presetComboBox->itemData(row, AREA_TYPE_ROLE);
    screenTypeId = type.isValid() ? type.toInt() : Tolbek::Vistrel::SCREEN_TYPE_CUSTOM;
}

void VLMainWindow::OnSelectedAreaChanged(QRect area)
{
    // The full-screen selection reports every hovered area: only its end counts.
    if (m_selecting)
        return;
    // While the boxes are connected, a changed size also runs OnSpinBoxValueChanged, which
    // deselects the preset. A mere move leaves both values as they are, emits nothing and keeps
    // the preset; its provider follows in OnStopSelectedAreaChange.
    m_ui->widthSpinBox->setValue(area.width());
    m_ui->heigthSpinBox->setValue(area.height());
    PlaceBesideArea(area);
    SaveSelectedArea(area);
}

void VLMainWindow::OnStartSelectedAreaChange(QPoint)
{
    // A hidden window must stay hidden here, because the show() below would bring it back.
    if (m_selecting || !isVisible())
        return;
    activateWindow();
    SetWindowChrome(m_dragOpacity);
    show();
}

void VLMainWindow::OnStopSelectedAreaChange(QRect area)
{
    if (m_selecting)
        return;
    // Only the look depends on the window being on screen; the area is saved and handed to the
    // settings provider in any case.
    if (isVisible() && !isMinimized())
        SetWindowChrome(1.0);
    PlaceBesideArea(area);
    SaveSelectedArea(area);
    m_settingsProvider->SetProvider(BuildProviderByArea(area));
}

void VLMainWindow::OnAreaDidSelected(Property const& provider)
{
    // Cleared first, so that area notifications raised by the calls below are taken again instead
    // of being dropped.
    m_selecting = false;
    QRect area = m_areaBeforeSelection;
    Property chosen = provider;
    bool const selected = !provider.IsEmpty();
    if (selected) {
        if (m_selectAreaWindow)
            area = m_selectAreaWindow->SelectedArea();
    } else {
        // Cancelled: the area and the provider from before the selection come back.
        chosen = m_settingsProvider->providerByType(Tolbek::Vistrel::SCREEN);
        // The source in use may be a window rather than a screen, in which case no screen provider
        // exists to return to.
        if (chosen.IsEmpty() || chosen.Count() == 0)
            chosen = m_settingsProvider->providerByType(Tolbek::Vistrel::WINDOW);
    }
    bool const hasProvider = !chosen.IsEmpty() && chosen.Count() > 0;
    if (hasProvider)
        m_settingsProvider->SetProvider(chosen);
    if (m_selectAreaWindow)
        m_selectAreaWindow->hide();
    if (m_modifyAreaWindow) {
        if (hasProvider)
            m_modifyAreaWindow->SetVideoProvider(chosen);
        else
            m_modifyAreaWindow->SetSelectedArea(area, QString());
        // During a countdown or a recording the frame gets the area but is not shown from here.
        if (m_mode == MAIN_WINDOW_MODE_IDLE)
            m_modifyAreaWindow->show();
    }
    // Only a real selection is saved, and it replaces the provider set above with one built from
    // the frame's rectangle. After a cancel the settings still hold the old area, since changes
    // were ignored while selecting.
    if (selected) {
        if (m_modifyAreaWindow && !m_modifyAreaWindow->SelectedArea().isEmpty())
            area = m_modifyAreaWindow->SelectedArea();
        SaveSelectedArea(area);
        m_settingsProvider->SetProvider(BuildProviderByArea(area));
        m_ui->presetComboBox->setCurrentIndex(m_ui->presetComboBox->count());
    }
    // Both boxes stay silent until the end of the method, so showing the size does not pass
    // through SetCustomArea and overwrite a provider just restored.
    QSignalBlocker const blockWidth(m_ui->widthSpinBox);
    QSignalBlocker const blockHeight(m_ui->heigthSpinBox);
    m_ui->widthSpinBox->setValue(area.width());
    m_ui->heigthSpinBox->setValue(area.height());
    SetWindowChrome(1.0);
    show();
    PlaceBesideArea(area);
}

void VLMainWindow::OnSelectAreaPushButtonClicked()
{
    if (!m_selectAreaWindow)
        return;  // nothing would bring this window back
    if (m_modifyAreaWindow) {
        m_areaBeforeSelection = m_modifyAreaWindow->SelectedArea();
        m_modifyAreaWindow->hide();
    }
    // Set before the selection window shows, so that even its first hovered area is ignored.
    // OnAreaDidSelected clears it and shows this window again.
    m_selecting = true;
    m_selectAreaWindow->show();
    hide();
}
