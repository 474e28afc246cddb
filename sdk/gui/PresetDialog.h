#pragma once

#include <QDialog>

#include <boost/intrusive_ptr.hpp>

#include <list>
#include <string>
#include <vector>

#include "sdk/gui/PresetNames.h"

class QComboBox;
class QDialogButtonBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QSpinBox;

namespace Tolbek {
namespace Gui {

// The preset editor: the offered presets on the left, the description of the chosen one on the right
// (name, container, video codec, size and bit rate, sound codec, sample rate and channels).
// Accepting keeps every edit: an edited user preset keeps its identifier, an edited standard preset
// becomes a new user preset (the stored standard presets are never changed). The dialog itself stores
// nothing: GetUserPresets() hands the user presets after the edits to the caller.
class PresetDialog : public QDialog
{
    Q_OBJECT
public:
    // preset: the one to show first (the first offered one when it is not among them; it is offered
    // first when the list does not hold it). readOnly: the description is shown, not edited.
    PresetDialog(boost::intrusive_ptr<Tolbek::ClientAPI::PresetStorage> const& storage, PresetList const& presets,
                 boost::intrusive_ptr<Tolbek::Conf::IPreset const> const& preset, bool readOnly,
                 QWidget* parent = nullptr);
    ~PresetDialog() override;

    // Tags given to the user presets this dialog makes (besides those of the preset they come from).
    void SetTagList(std::list<std::string> const& tags);

    // After acceptance: the chosen preset as edited (the original when it was not changed).
    boost::intrusive_ptr<Tolbek::Conf::IPreset const> GetConvertationPreset() const;
    // After acceptance: every user preset of the storage with the edits applied and the new ones added.
    PresetList GetUserPresets() const;

    // The row of the offered preset shown in the editor.
    int CurrentRow() const { return m_current; }
    void SelectRow(int row);

public slots:
    void accept() override;

protected:
    void changeEvent(QEvent* event) override;

private slots:
    void OnRowChanged(int row);
    void OnEditorChanged();

private:
    void Retranslate();
    void FillChoices();
    void ShowPreset(int row);
    void StoreEditor();
    void UpdateEditorState();
    bool EditorIsValid(QString* why) const;
    boost::intrusive_ptr<Tolbek::Conf::IPreset const> Finish(std::size_t row, PresetList& users) const;

    boost::intrusive_ptr<Tolbek::ClientAPI::PresetStorage> m_storage;
    PresetList m_offered;
    std::vector<boost::intrusive_ptr<Tolbek::Conf::Preset>> m_working;
    std::vector<bool> m_touched;
    std::list<std::string> m_tags;
    bool m_readOnly;
    int m_current = -1;
    bool m_loading = false;

    boost::intrusive_ptr<Tolbek::Conf::IPreset const> m_result;
    PresetList m_resultUsers;

    QListWidget* m_list;
    QLabel* m_nameLabel;
    QLineEdit* m_name;
    QLabel* m_containerLabel;
    QComboBox* m_container;
    QLabel* m_videoCodecLabel;
    QComboBox* m_videoCodec;
    QLabel* m_sizeLabel;
    QSpinBox* m_width;
    QLabel* m_byLabel;
    QSpinBox* m_height;
    QLabel* m_videoBitrateLabel;
    QSpinBox* m_videoBitrate;
    QLabel* m_audioCodecLabel;
    QComboBox* m_audioCodec;
    QLabel* m_sampleRateLabel;
    QComboBox* m_sampleRate;
    QLabel* m_channelsLabel;
    QComboBox* m_channels;
    QLabel* m_problem;
    QDialogButtonBox* m_buttons;
    QGroupBox* m_editorBox;
};

}  // namespace Gui
}  // namespace Tolbek
