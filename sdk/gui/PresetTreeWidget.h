#pragma once

#include <QWidget>

#include <boost/intrusive_ptr.hpp>
#include <boost/shared_ptr.hpp>

#include <string>
#include <vector>

#include "sdk/gui/PresetNames.h"

class QButtonGroup;
class QTreeWidget;
class QTreeWidgetItem;

namespace Tolbek {
namespace Gui {

class ISettingsManager;

// The list of the preset storage's presets as a tree, meant to be shown as a pop-up (Qt::Popup)
// above a PresetComboBox. Its indexes are positions in GetPresetsSortedList(): the storage's presets
// in the storage's order. Three views:
//   DISPLAY_MODE_RECENT  the recently used presets first, then all the others; no groups
//   DISPLAY_MODE_TARGET  grouped by what the output is for (the first tag that does not name the format)
//   DISPLAY_MODE_FORMAT  grouped by the output format (the tag naming the preset's extension or container)
// A group's name is the tag it stands for. Choosing a preset (click, or Enter) emits PresetSelected(index)
// and hides the widget. The recently used history is kept in the settings under HISTORY_KEY.
class PresetTreeWidget : public QWidget
{
    Q_OBJECT
public:
    enum DisplayMode { DISPLAY_MODE_RECENT = 0, DISPLAY_MODE_TARGET = 1, DISPLAY_MODE_FORMAT = 2 };

    static inline const std::string HISTORY_KEY = "preset_last_used_history";
    static const int HISTORY_LENGTH = 5;

    explicit PresetTreeWidget(QWidget* parent = nullptr);
    ~PresetTreeWidget() override;

    // The settings the history is kept in; the application object's settings manager when none is set.
    void SetSettingsManager(boost::shared_ptr<ISettingsManager> const& settings);

    // Takes the storage's presets (a null storage gives an empty list) and rebuilds the view.
    void Initialize(boost::intrusive_ptr<Tolbek::ClientAPI::PresetStorage> const& storage);
    PresetList GetPresetsSortedList() const { return m_presets; }

    // The group of the preset at that index in that view; "" when it has none (or the index is out of range).
    std::string GetGroupForPreset(int index, int mode) const;
    // Opens that group of the current view (and closes the others); "" or an unknown group closes all.
    void ExpandGroup(std::string const& group);

    DisplayMode GetCurrentDisplayMode() const { return m_mode; }
    // Switches the view; an unknown mode gives DISPLAY_MODE_RECENT.
    void SelectDisplayMode(int mode);

    // Puts the preset first in the recently used history and saves the history.
    void AddPresetToLastUsedHistory(std::string const& id);
    std::vector<std::string> GetLastUsedHistory() const;

    // The tree itself, for placing the keyboard focus and for tests.
    QTreeWidget* Tree() const { return m_tree; }

signals:
    void PresetSelected(int presetIndex);

protected:
    void changeEvent(QEvent* event) override;

private slots:
    void OnItemChosen(QTreeWidgetItem* item);
    void OnModeButtonClicked(int mode);

private:
    void Rebuild();
    void Retranslate();
    QString GroupTitle(std::string const& tag) const;
    ISettingsManager* Settings() const;
    void SaveHistory() const;
    void LoadHistory();

    QButtonGroup* m_modeButtons;
    QTreeWidget* m_tree;
    PresetList m_presets;
    DisplayMode m_mode = DISPLAY_MODE_RECENT;
    std::vector<std::string> m_history;
    boost::shared_ptr<ISettingsManager> m_settings;
};

}  // namespace Gui
}  // namespace Tolbek
