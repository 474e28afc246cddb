/*
 * Shows a storage's presets as a flat or grouped tree and reports a choice as an index. Initialize
 * copies the presets into m_presets, and Rebuild turns that list, the current mode and the recent
 * history into tree items, each preset item carrying its position in m_presets. A click or
 * activation reaches OnItemChosen, which toggles a group or hides the widget and emits the index.
 * Choosing leaves the history alone; AddPresetToLastUsedHistory has to be called for that. Items
 * are not updated in place, so a change of presets, mode, history or language is followed by
 * Rebuild.
 */
#include "sdk/gui/PresetTreeWidget.h"

#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "sdk/conf/FormatFile.h"
#include "sdk/core/PropertyLeaf.h"
#include "sdk/gui/Application.h"
#include "sdk/gui/ISettingsManager.h"
#include "sdk/gui/Utils.h"

namespace Tolbek {
namespace Gui {

namespace {

int const ROLE_PRESET_INDEX = Qt::UserRole + 1;   // the index in the sorted list, -1 for a group
int const ROLE_GROUP = Qt::UserRole + 2;          // a group item's tag

// The unsigned char parameter matters: handing std::tolower a negative char, such as a byte of a
// UTF-8 sequence, is undefined behaviour.
std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// Case is ignored, so the tag "MP4" matches the extension "mp4". The container is compared only
// when the format names one, so an empty tag cannot match a missing container.
bool IsFormatTag(Tolbek::Conf::IPreset const& preset, std::string const& tag)
{
    std::string const lowered = Lower(tag);
    std::string const container = Core::ChildText(preset.GetFormat(), Tolbek::Conf::IFormatFile::TAG_CONTAINER);
    return lowered == Lower(preset.GetFileExtension()) || (!container.empty() && lowered == Lower(container));
}

std::string FormatGroup(Tolbek::Conf::IPreset const& preset)
{
    for (std::string const& tag : preset.GetTags()) {
        if (IsFormatTag(preset, tag))
            return tag;
    }
    return std::string();
}

// Tags are tried in their stored order and the first that is neither the user mark nor a format
// tag wins: an mp4 preset tagged "mp4", "hd", "video" lands in "hd".
std::string TargetGroup(Tolbek::Conf::IPreset const& preset)
{
    for (std::string const& tag : preset.GetTags()) {
        if (tag != Tolbek::Conf::IPreset::KEY_USER_PRESET && !IsFormatTag(preset, tag))
            return tag;
    }
    return std::string();
}

}  // namespace

PresetTreeWidget::PresetTreeWidget(QWidget* parent) : QWidget(parent)
{
    setObjectName("PresetTreeWidget");
    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);

    QHBoxLayout* buttons = new QHBoxLayout;
    buttons->setSpacing(2);
    m_modeButtons = new QButtonGroup(this);
    m_modeButtons->setExclusive(true);
    // The button id is the mode value itself, so idClicked delivers a mode directly and
    // button(mode) finds the matching button. The loop relies on the enum values being contiguous.
    for (int mode = DISPLAY_MODE_RECENT; mode <= DISPLAY_MODE_FORMAT; ++mode) {
        QToolButton* button = new QToolButton(this);
        button->setCheckable(true);
        button->setAutoRaise(true);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setFocusPolicy(Qt::NoFocus);
        m_modeButtons->addButton(button, mode);
        buttons->addWidget(button);
    }
    m_modeButtons->button(DISPLAY_MODE_RECENT)->setObjectName("recentModeButton");
    m_modeButtons->button(DISPLAY_MODE_TARGET)->setObjectName("targetModeButton");
    m_modeButtons->button(DISPLAY_MODE_FORMAT)->setObjectName("formatModeButton");
    m_modeButtons->button(m_mode)->setChecked(true);
    layout->addLayout(buttons);

    m_tree = new QTreeWidget(this);
    m_tree->setObjectName("presetTree");
    m_tree->setHeaderHidden(true);
    m_tree->setColumnCount(1);
    m_tree->setRootIsDecorated(true);
    m_tree->setUniformRowHeights(true);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(m_tree);
    setFocusProxy(m_tree);

    connect(m_tree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int) { OnItemChosen(item); });
    connect(m_tree, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item, int) { OnItemChosen(item); });
    connect(m_modeButtons, &QButtonGroup::idClicked, this,
            &PresetTreeWidget::OnModeButtonClicked);

    resize(455, 320);
    Retranslate();
    LoadHistory();
}

PresetTreeWidget::~PresetTreeWidget() = default;

void PresetTreeWidget::SetSettingsManager(boost::shared_ptr<ISettingsManager> const& settings)
{
    m_settings = settings;
    // The stored history replaces the one in memory, so entries gathered while there were no
    // settings are dropped here.
    LoadHistory();
    Rebuild();
}

// A manager set explicitly wins over the application's. The result is null when neither exists,
// which LoadHistory and SaveHistory both check.
ISettingsManager* PresetTreeWidget::Settings() const
{
    if (m_settings)
        return m_settings.get();
    Application* application = Application::Instance();
    return application ? application->GetSettingsManager().get() : nullptr;
}

void PresetTreeWidget::LoadHistory()
{
    ISettingsManager* settings = Settings();
    if (!settings)
        return;   // without settings the history lives as long as the widget
    // Ids are stored one per line, most recent first. Empty lines are dropped, and a stored list
    // longer than HISTORY_LENGTH is cut to its first entries.
    m_history.clear();
    QStringList const ids = Utf8ToQString(settings->GetString(HISTORY_KEY, std::string())).split('\n', Qt::SkipEmptyParts);
    for (QString const& id : ids) {
        if (int(m_history.size()) < HISTORY_LENGTH)
            m_history.push_back(QStringToUtf8(id));
    }
}

void PresetTreeWidget::SaveHistory() const
{
    ISettingsManager* settings = Settings();
    if (!settings)
        return;
    QStringList ids;
    for (std::string const& id : m_history)
        ids << Utf8ToQString(id);
    settings->SetString(HISTORY_KEY, QStringToUtf8(ids.join('\n')));
}

void PresetTreeWidget::Initialize(boost::intrusive_ptr<Tolbek::ClientAPI::PresetStorage> const& storage)
{
    // Null presets are left out here, which lets the rest of the class dereference entries
    // unchecked. Every index the widget hands out is a position in this filtered list.
    m_presets.clear();
    if (storage) {
        for (auto const& preset : storage->GetPresets()) {
            if (preset)
                m_presets.push_back(preset);
        }
    }
    LoadHistory();
    Rebuild();
}

std::string PresetTreeWidget::GetGroupForPreset(int index, int mode) const
{
    if (index < 0 || index >= int(m_presets.size()))
        return std::string();
    switch (mode) {
    case DISPLAY_MODE_TARGET:
        return TargetGroup(*m_presets[index]);
    case DISPLAY_MODE_FORMAT:
        return FormatGroup(*m_presets[index]);
    default:
        return std::string();
    }
}

void PresetTreeWidget::ExpandGroup(std::string const& group)
{
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = m_tree->topLevelItem(i);
        // Rows of the recent view have no children, so the whole call changes nothing there; in
        // the other views every group has at least one preset.
        if (item->childCount() == 0)
            continue;
        bool const match = !group.empty() && QStringToUtf8(item->data(0, ROLE_GROUP).toString()) == group;
        item->setExpanded(match);
        if (match)
            m_tree->scrollToItem(item, QAbstractItemView::PositionAtTop);
    }
}

void PresetTreeWidget::SelectDisplayMode(int mode)
{
    if (mode != DISPLAY_MODE_TARGET && mode != DISPLAY_MODE_FORMAT)
        mode = DISPLAY_MODE_RECENT;
    m_mode = DisplayMode(mode);
    // Checking a button from code does not emit idClicked, so this cannot loop back through
    // OnModeButtonClicked.
    m_modeButtons->button(m_mode)->setChecked(true);
    Rebuild();
}

void PresetTreeWidget::AddPresetToLastUsedHistory(std::string const& id)
{
    if (id.empty())
        return;
    // Removing the id before inserting it moves a known preset to the front instead of listing it
    // twice. With a, b, c, d, e stored, adding c gives c, a, b, d, e, while adding f gives f, a,
    // b, c, d and drops e.
    m_history.erase(std::remove(m_history.begin(), m_history.end(), id), m_history.end());
    m_history.insert(m_history.begin(), id);
    if (int(m_history.size()) > HISTORY_LENGTH)
        m_history.resize(HISTORY_LENGTH);
    SaveHistory();
    Rebuild();
}

std::vector<std::string> PresetTreeWidget::GetLastUsedHistory() const
{
    return m_history;
}

// Only the known tags have translated titles; any other tag is shown in capitals, so "mp4" becomes
// "MP4". The tag itself stays in ROLE_GROUP, which ExpandGroup compares, so titles may change with
// the language.
QString PresetTreeWidget::GroupTitle(std::string const& tag) const
{
    if (tag == "video")
        return tr("Video");
    if (tag == "audio")
        return tr("Sound only");
    if (tag == "hd")
        return tr("High definition");
    if (tag == Tolbek::Conf::IPreset::KEY_USER_PRESET)
        return tr("My presets");
    if (tag.empty())
        return tr("Other");
    return Utf8ToQString(tag).toUpper();
}

void PresetTreeWidget::Rebuild()
{
    // Clearing deletes the items, so no QTreeWidgetItem pointer may be kept across a rebuild. New
    // groups start collapsed.
    m_tree->clear();
    auto makeItem = [this](int index) {
        Tolbek::Conf::IPreset const& preset = *m_presets[index];
        QTreeWidgetItem* item = new QTreeWidgetItem;
        item->setText(0, Utf8ToQString(LocalizedPresetName(preset)));
        item->setToolTip(0, Utf8ToQString(preset.GetDescription()));
        // OnItemChosen emits this number, so it has to be the position in m_presets and not the
        // row in the tree.
        item->setData(0, ROLE_PRESET_INDEX, index);
        return item;
    };

    if (m_mode == DISPLAY_MODE_RECENT) {
        std::vector<bool> placed(m_presets.size(), false);
        // History ids without a matching preset give no row but stay in m_history. With presets A,
        // B, C and history C, A the rows become C, A, B.
        for (std::string const& id : m_history) {
            for (std::size_t i = 0; i < m_presets.size(); ++i) {
                if (!placed[i] && m_presets[i]->GetId() == id) {
                    m_tree->addTopLevelItem(makeItem(int(i)));
                    placed[i] = true;
                    break;
                }
            }
        }
        for (std::size_t i = 0; i < m_presets.size(); ++i) {
            if (!placed[i])
                m_tree->addTopLevelItem(makeItem(int(i)));
        }
        return;
    }

    // A vector searched linearly keeps groups in the order in which their first preset appears,
    // where a map would sort them by tag. Presets without a group share the empty key, titled
    // "Other".
    std::vector<std::pair<std::string, QTreeWidgetItem*>> groups;
    for (std::size_t i = 0; i < m_presets.size(); ++i) {
        std::string const group = GetGroupForPreset(int(i), m_mode);
        auto found = std::find_if(groups.begin(), groups.end(),
                                  [&group](std::pair<std::string, QTreeWidgetItem*> const& g) { return g.first == group; });
        QTreeWidgetItem* parent = nullptr;
        if (found == groups.end()) {
            parent = new QTreeWidgetItem;
            parent->setText(0, GroupTitle(group));
            parent->setData(0, ROLE_PRESET_INDEX, -1);
            parent->setData(0, ROLE_GROUP, Utf8ToQString(group));
            // Leaving out the selectable flag keeps a group from becoming the selected row, while
            // the enabled flag lets it still receive clicks.
            parent->setFlags(Qt::ItemIsEnabled);
            QFont font = parent->font(0);
            font.setBold(true);
            parent->setFont(0, font);
            m_tree->addTopLevelItem(parent);
            groups.emplace_back(group, parent);
        } else {
            parent = found->second;
        }
        parent->addChild(makeItem(int(i)));
    }
}

void PresetTreeWidget::OnItemChosen(QTreeWidgetItem* item)
{
    if (!item)
        return;
    int const index = item->data(0, ROLE_PRESET_INDEX).toInt();
    // A group carries index -1, so choosing it only opens or closes it; the widget stays visible
    // and nothing is emitted.
    if (item->childCount() > 0 || index < 0) {
        if (item->childCount() > 0)
            item->setExpanded(!item->isExpanded());
        return;
    }
    // Hiding comes before the signal, so directly connected slots run with the pop-up already
    // closed.
    hide();
    emit PresetSelected(index);
}

void PresetTreeWidget::OnModeButtonClicked(int mode)
{
    SelectDisplayMode(mode);
}

void PresetTreeWidget::Retranslate()
{
    m_modeButtons->button(DISPLAY_MODE_RECENT)->setText(tr("Recently used"));
    m_modeButtons->button(DISPLAY_MODE_TARGET)->setText(tr("By purpose"));
    m_modeButtons->button(DISPLAY_MODE_FORMAT)->setText(tr("By format"));
}

void PresetTreeWidget::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        Retranslate();
        // Preset names and group titles are translated when items are made, so they need a
        // rebuild; this also closes any open group.
        Rebuild();
    }
    QWidget::changeEvent(event);
}

}  // namespace Gui
}  // namespace Tolbek
