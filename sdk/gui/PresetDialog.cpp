/*
 * Lets the user pick a conversion preset and edit copies of the offered ones. The constructor
 * clones each preset: m_offered keeps the originals, m_working takes the edits, and the list row
 * indexes both and m_touched. A row change runs StoreEditor for the old row and ShowPreset for the
 * new one, while m_loading keeps the filling of widgets from counting as an edit. accept() stores
 * the last edits, has Finish compare each copy with its original and leaves the results for
 * GetConvertationPreset and GetUserPresets.
 */
#include "sdk/gui/PresetDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QUuid>
#include <QVBoxLayout>

#include "sdk/conf/FormatCodec.h"
#include "sdk/conf/FormatFile.h"
#include "sdk/core/PropertyLeaf.h"
#include "sdk/gui/Utils.h"

namespace Tolbek {
namespace Gui {

namespace {

using Tolbek::Conf::IFormatCodec;
using Tolbek::Conf::IFormatCodecAudio;
using Tolbek::Conf::IFormatCodecVideo;
using Tolbek::Conf::IFormatFile;
using Tolbek::Conf::IPreset;

// One combo box entry. The id selects the item and is what a preset stores; extra is written along
// with it.
struct Choice
{
    char const* title;   // shown as it is (format and codec names are not translated)
    char const* id;
    char const* extra;   // the file extension of a container, the encoder of a codec
};

Choice const CONTAINERS[] = {
    {"MP4", "mp4", "mp4"},      {"AVI", "avi", "avi"},       {"WebM", "webm", "webm"}, {"Matroska", "matroska", "mkv"},
    {"QuickTime", "mov", "mov"}, {"MP3", "mp3", "mp3"},      {"M4A", "ipod", "m4a"},
};
// Containers that hold sound only.
char const* const SOUND_ONLY_CONTAINERS[] = {"mp3", "ipod"};

Choice const VIDEO_CODECS[] = {
    {"H.264", "h264", "libx264"}, {"MPEG-4 Part 2", "mpeg4", "mpeg4"}, {"Motion JPEG", "mjpeg", "mjpeg"},
    {"VP8", "vp8", "libvpx"},
};
Choice const AUDIO_CODECS[] = {
    {"AAC", "aac", "aac"}, {"MP3", "mp3", "libmp3lame"}, {"Vorbis", "vorbis", "libvorbis"},
    {"PCM 16-bit", "pcm_s16le", "pcm_s16le"},
};
int const SAMPLE_RATES[] = {22050, 32000, 44100, 48000};

int const ROLE_EXTRA = Qt::UserRole + 1;

// Gives the first stream of that kind, or -1. The editor neither shows nor changes further streams
// of the same kind.
int StreamOfKind(IPreset const& preset, int kind)
{
    for (std::size_t i = 0; i < preset.GetStreamCount(); ++i) {
        if (preset.GetStreamKind(i) == kind)
            return int(i);
    }
    return -1;
}

// Without such a stream, or without that child in it, the result is an empty node named key, so
// callers can read it or build on it without a test.
Core::Property CodecTree(IPreset const& preset, int kind, std::string const& key)
{
    int const index = StreamOfKind(preset, kind);
    if (index < 0)
        return Core::Property(key);
    Core::Property const& stream = preset.GetStream(std::size_t(index));
    return stream.ChildExists(key) ? stream[key] : Core::Property(key);
}

// Selects the item with that id, appending one for an id the list does not know.
void SelectById(QComboBox* box, QString const& id, QString const& extra = QString())
{
    // For a known id, extra is ignored and the item's own value stays. An appended item keeps
    // extra because StoreEditor reads it back as the file extension of a container outside
    // CONTAINERS.
    int index = box->findData(id);
    if (index < 0) {
        box->addItem(id, id);
        index = box->count() - 1;
        box->setItemData(index, extra, ROLE_EXTRA);
    }
    box->setCurrentIndex(index);
}

// Gives "" for the "None" items; for a codec box StoreEditor and EditorIsValid take that as no
// stream of that kind.
std::string CurrentId(QComboBox const* box)
{
    return QStringToUtf8(box->currentData().toString());
}

std::string CurrentExtra(QComboBox const* box)
{
    return QStringToUtf8(box->currentData(ROLE_EXTRA).toString());
}

}  // namespace

// Widgets are built and filled before the signals are connected, and the row is set after that, so
// that OnRowChanged loads the first preset into a finished editor.
PresetDialog::PresetDialog(boost::intrusive_ptr<Tolbek::ClientAPI::PresetStorage> const& storage,
                           PresetList const& presets, boost::intrusive_ptr<Tolbek::Conf::IPreset const> const& preset,
                           bool readOnly, QWidget* parent)
    : QDialog(parent), m_storage(storage), m_readOnly(readOnly)
{
    setObjectName("PresetDialog");
    // Null entries are dropped here, so later code may dereference m_offered unchecked.
    for (auto const& offered : presets) {
        if (offered)
            m_offered.push_back(offered);
    }
    // The row is found by id, not by pointer. With offered ids a, b, c, preset b gives row 1; an
    // unlisted x goes in front, making x, a, b, c with row 0.
    int first = 0;
    if (preset) {
        auto found = std::find_if(m_offered.begin(), m_offered.end(),
                                  [&preset](boost::intrusive_ptr<IPreset const> const& p) { return p->GetId() == preset->GetId(); });
        if (found == m_offered.end())
            m_offered.insert(m_offered.begin(), preset);
        else
            first = int(found - m_offered.begin());
    }
    for (auto const& offered : m_offered)
        m_working.push_back(offered->Clone());
    m_touched.assign(m_working.size(), false);

    QHBoxLayout* columns = new QHBoxLayout;
    m_list = new QListWidget(this);
    m_list->setObjectName("presetList");
    m_list->setMinimumWidth(260);
    for (auto const& offered : m_offered) {
        QListWidgetItem* item = new QListWidgetItem(Utf8ToQString(LocalizedPresetName(*offered)), m_list);
        item->setToolTip(Utf8ToQString(offered->GetDescription()));
    }
    columns->addWidget(m_list, 1);

    m_editorBox = new QGroupBox(this);
    m_editorBox->setObjectName("presetEditor");
    QFormLayout* form = new QFormLayout(m_editorBox);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);

    m_nameLabel = new QLabel(m_editorBox);
    m_name = new QLineEdit(m_editorBox);
    m_name->setObjectName("nameEdit");
    form->addRow(m_nameLabel, m_name);

    m_containerLabel = new QLabel(m_editorBox);
    m_container = new QComboBox(m_editorBox);
    m_container->setObjectName("containerCombo");
    form->addRow(m_containerLabel, m_container);

    m_videoCodecLabel = new QLabel(m_editorBox);
    m_videoCodec = new QComboBox(m_editorBox);
    m_videoCodec->setObjectName("videoCodecCombo");
    form->addRow(m_videoCodecLabel, m_videoCodec);

    m_sizeLabel = new QLabel(m_editorBox);
    QHBoxLayout* size = new QHBoxLayout;
    m_width = new QSpinBox(m_editorBox);
    m_width->setObjectName("widthSpin");
    m_height = new QSpinBox(m_editorBox);
    m_height->setObjectName("heightSpin");
    for (QSpinBox* spin : {m_width, m_height}) {
        // 0 is the minimum and is therefore shown as the special text "Source". setValue clamps,
        // so a larger stored size is displayed as 7680.
        spin->setRange(0, 7680);
        spin->setSingleStep(2);
    }
    m_byLabel = new QLabel(m_editorBox);
    size->addWidget(m_width, 1);
    size->addWidget(m_byLabel);
    size->addWidget(m_height, 1);
    form->addRow(m_sizeLabel, size);

    m_videoBitrateLabel = new QLabel(m_editorBox);
    m_videoBitrate = new QSpinBox(m_editorBox);
    m_videoBitrate->setObjectName("videoBitrateSpin");
    m_videoBitrate->setRange(0, 100000);
    m_videoBitrate->setSingleStep(100);
    form->addRow(m_videoBitrateLabel, m_videoBitrate);

    m_audioCodecLabel = new QLabel(m_editorBox);
    m_audioCodec = new QComboBox(m_editorBox);
    m_audioCodec->setObjectName("audioCodecCombo");
    form->addRow(m_audioCodecLabel, m_audioCodec);

    m_sampleRateLabel = new QLabel(m_editorBox);
    m_sampleRate = new QComboBox(m_editorBox);
    m_sampleRate->setObjectName("sampleRateCombo");
    form->addRow(m_sampleRateLabel, m_sampleRate);

    m_channelsLabel = new QLabel(m_editorBox);
    m_channels = new QComboBox(m_editorBox);
    m_channels->setObjectName("channelsCombo");
    form->addRow(m_channelsLabel, m_channels);

    m_problem = new QLabel(m_editorBox);
    m_problem->setObjectName("problemLabel");
    m_problem->setWordWrap(true);
    QPalette warning = m_problem->palette();
    warning.setColor(QPalette::WindowText, QColor(180, 0, 0));
    m_problem->setPalette(warning);
    form->addRow(m_problem);

    columns->addWidget(m_editorBox, 1);

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_buttons->setObjectName("buttonBox");
    connect(m_buttons, &QDialogButtonBox::accepted, this, &PresetDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &PresetDialog::reject);

    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->addLayout(columns, 1);
    layout->addWidget(m_buttons);

    Retranslate();
    FillChoices();

    connect(m_list, &QListWidget::currentRowChanged, this, &PresetDialog::OnRowChanged);
    // textEdited fires for typing, not for setText. The combo and spin box signals also fire for
    // changes made in code, which is why OnEditorChanged checks m_loading.
    connect(m_name, &QLineEdit::textEdited, this, &PresetDialog::OnEditorChanged);
    for (QComboBox* box : {m_container, m_videoCodec, m_audioCodec, m_sampleRate, m_channels})
        connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &PresetDialog::OnEditorChanged);
    for (QSpinBox* spin : {m_width, m_height, m_videoBitrate})
        connect(spin, QOverload<int>::of(&QSpinBox::valueChanged), this, &PresetDialog::OnEditorChanged);

    // A disabled group box disables the fields in it, whatever UpdateEditorState sets on them one
    // by one.
    m_editorBox->setEnabled(!m_readOnly && !m_offered.empty());
    // Setting the row fills the editor through OnRowChanged. Without presets UpdateEditorState
    // does not run, so OK is switched off here.
    if (!m_offered.empty())
        m_list->setCurrentRow(first);
    else
        m_buttons->button(QDialogButtonBox::Ok)->setEnabled(false);
    resize(720, 420);
}

PresetDialog::~PresetDialog() = default;

// Finish reads the tags, so they have to be set before accept(). A preset left unchanged does not
// get them.
void PresetDialog::SetTagList(std::list<std::string> const& tags)
{
    m_tags = tags;
}

boost::intrusive_ptr<Tolbek::Conf::IPreset const> PresetDialog::GetConvertationPreset() const
{
    return m_result;
}

// The storage's user presets with the accepted edits replaced or added. accept() only reads the
// storage, so saving this list is left to the caller.
PresetList PresetDialog::GetUserPresets() const
{
    return m_resultUsers;
}

void PresetDialog::SelectRow(int row)
{
    m_list->setCurrentRow(row);
}

void PresetDialog::Retranslate()
{
    setWindowTitle(tr("Conversion presets"));
    m_editorBox->setTitle(tr("Preset"));
    m_nameLabel->setText(tr("Name:"));
    m_containerLabel->setText(tr("Format:"));
    m_videoCodecLabel->setText(tr("Video codec:"));
    m_sizeLabel->setText(tr("Frame size:"));
    m_byLabel->setText(tr("x", "between the width and the height"));
    m_width->setSpecialValueText(tr("Source"));
    m_height->setSpecialValueText(tr("Source"));
    m_videoBitrateLabel->setText(tr("Video bit rate:"));
    m_videoBitrate->setSuffix(tr(" kbit/s"));
    m_videoBitrate->setSpecialValueText(tr("Automatic"));
    m_audioCodecLabel->setText(tr("Sound codec:"));
    m_sampleRateLabel->setText(tr("Sample rate:"));
    m_channelsLabel->setText(tr("Channels:"));
}

// Clearing the boxes loses the selection and any items appended for unknown values, so a language
// change calls ShowPreset afterwards. The former m_loading is restored, not cleared, so that a
// load in progress stays marked.
void PresetDialog::FillChoices()
{
    bool const wasLoading = m_loading;
    m_loading = true;
    m_container->clear();
    for (Choice const& c : CONTAINERS) {
        m_container->addItem(QString::fromUtf8(c.title), QString::fromUtf8(c.id));
        m_container->setItemData(m_container->count() - 1, QString::fromUtf8(c.extra), ROLE_EXTRA);
    }
    m_videoCodec->clear();
    m_videoCodec->addItem(tr("None"), QString());
    for (Choice const& c : VIDEO_CODECS) {
        m_videoCodec->addItem(QString::fromUtf8(c.title), QString::fromUtf8(c.id));
        m_videoCodec->setItemData(m_videoCodec->count() - 1, QString::fromUtf8(c.extra), ROLE_EXTRA);
    }
    m_audioCodec->clear();
    m_audioCodec->addItem(tr("None"), QString());
    for (Choice const& c : AUDIO_CODECS) {
        m_audioCodec->addItem(QString::fromUtf8(c.title), QString::fromUtf8(c.id));
        m_audioCodec->setItemData(m_audioCodec->count() - 1, QString::fromUtf8(c.extra), ROLE_EXTRA);
    }
    m_sampleRate->clear();
    for (int rate : SAMPLE_RATES)
        m_sampleRate->addItem(tr("%1 Hz").arg(rate), QString::number(rate));
    // Mono has to stay item 0 and stereo item 1, because ShowPreset selects by position.
    m_channels->clear();
    m_channels->addItem(tr("Mono"), QString::fromStdString(IFormatCodecAudio::TAG_CH_LAYOUT_MONO));
    m_channels->addItem(tr("Stereo"), QString::fromStdString(IFormatCodecAudio::TAG_CH_LAYOUT_STEREO));
    m_loading = wasLoading;
}

// Fills the editor from the working copy of the row; a row outside the list leaves the editor as
// it is.
void PresetDialog::ShowPreset(int row)
{
    if (row < 0 || row >= int(m_working.size()))
        return;
    m_loading = true;
    IPreset const& preset = *m_working[std::size_t(row)];
    m_name->setText(Utf8ToQString(preset.GetName()));
    SelectById(m_container, Utf8ToQString(Core::ChildText(preset.GetFormat(), IFormatFile::TAG_CONTAINER)),
               Utf8ToQString(preset.GetFileExtension()));

    Core::Property const video = CodecTree(preset, IPreset::STREAM_VIDEO, IPreset::KEY_FILTER_VIDEO_CODEC);
    bool const hasVideo = StreamOfKind(preset, IPreset::STREAM_VIDEO) >= 0;
    SelectById(m_videoCodec, hasVideo ? Utf8ToQString(Core::ChildText(video, IFormatCodec::TAG_CODEC_ID)) : QString());
    m_width->setValue(int(Core::ChildInt64(video, IFormatCodecVideo::TAG_WIDTH)));
    m_height->setValue(int(Core::ChildInt64(video, IFormatCodecVideo::TAG_HEIGHT)));
    // Quality mode is shown as 0, "Automatic", and StoreEditor leaves that mode alone on 0. Other
    // rates are cut to whole kbit/s: 2500000 gives 2500, 128500 gives 128.
    bool const quality = Core::ChildText(video, IFormatCodec::TAG_BITRATE_MODE) == IFormatCodec::TAG_BITRATE_MODE_QUALITY;
    m_videoBitrate->setValue(quality ? 0 : int(Core::ChildInt64(video, IFormatCodec::TAG_BITRATE) / 1000));

    Core::Property const audio = CodecTree(preset, IPreset::STREAM_AUDIO, IPreset::KEY_FILTER_AUDIO_CODEC);
    bool const hasAudio = StreamOfKind(preset, IPreset::STREAM_AUDIO) >= 0;
    SelectById(m_audioCodec, hasAudio ? Utf8ToQString(Core::ChildText(audio, IFormatCodec::TAG_CODEC_ID)) : QString());
    // A missing rate is shown as 44100. One outside SAMPLE_RATES, such as 96000, is appended to
    // the box instead of being replaced by a listed one.
    long long const rate = Core::ChildInt64(audio, IFormatCodecAudio::TAG_SAMPLE_RATE, 44100);
    int rateIndex = m_sampleRate->findData(QString::number(rate));
    if (rateIndex < 0) {
        m_sampleRate->addItem(tr("%1 Hz").arg(rate), QString::number(rate));
        rateIndex = m_sampleRate->count() - 1;
    }
    m_sampleRate->setCurrentIndex(rateIndex);
    std::string const layout = Core::ChildText(audio, IFormatCodecAudio::TAG_LAYOUT);
    m_channels->setCurrentIndex(layout == IFormatCodecAudio::TAG_CH_LAYOUT_MONO ? 0 : 1);
    m_loading = false;
    // Called directly because OnEditorChanged returned early for the changes made while loading.
    UpdateEditorState();
}

// Writes the widgets into the working copy of m_current, so it has to run before m_current moves
// or the widgets are refilled.
void PresetDialog::StoreEditor()
{
    if (m_current < 0 || m_current >= int(m_working.size()) || m_readOnly || !m_touched[std::size_t(m_current)])
        return;
    Tolbek::Conf::Preset& preset = *m_working[std::size_t(m_current)];
    preset.SetName(QStringToUtf8(m_name->text().trimmed()));

    // Starts from the present format tree to keep its other children. The extension follows the
    // container: choosing "matroska" also writes "mkv".
    Core::Property format = preset.GetFormat();
    format.Replace(Core::Property(IFormatFile::TAG_CONTAINER, CurrentId(m_container)));
    format.Replace(Core::Property(IPreset::TAG_EXTENSION, CurrentExtra(m_container)));
    preset.SetFormat(format);

    // Video: the stored description is kept for the same codec, so that settings the editor does not
    // show (quality, encoder options, frame rate) survive.
    std::string const videoId = CurrentId(m_videoCodec);
    int videoIndex = StreamOfKind(preset, IPreset::STREAM_VIDEO);
    if (videoId.empty()) {
        if (videoIndex >= 0)
            preset.RemoveStream(std::size_t(videoIndex));
    } else {
        Core::Property codec = CodecTree(preset, IPreset::STREAM_VIDEO, IPreset::KEY_FILTER_VIDEO_CODEC);
        // Another codec starts from a new tree, as the old encoder's settings need not suit it.
        // Going from mpeg4 to h264 writes the id "h264" and the encoder "libx264".
        if (videoIndex < 0 || Core::ChildText(codec, IFormatCodec::TAG_CODEC_ID) != videoId) {
            codec = Core::Property(IPreset::KEY_FILTER_VIDEO_CODEC);
            codec.Add(Core::Property(IFormatCodec::TAG_CODEC_ID, videoId));
            codec.Add(Core::Property(IFormatCodec::TAG_NAME, CurrentExtra(m_videoCodec)));
            codec.Add(Core::Property(IFormatCodecVideo::TAG_FRAME_RATE_NUM, 0LL));
            codec.Add(Core::Property(IFormatCodecVideo::TAG_FRAME_RATE_DEN, 1LL));
        }
        codec.Replace(Core::Property(IFormatCodecVideo::TAG_WIDTH, (long long)m_width->value()));
        codec.Replace(Core::Property(IFormatCodecVideo::TAG_HEIGHT, (long long)m_height->value()));
        long long const kbits = m_videoBitrate->value();
        // 2500 is stored as 2500000 in VBR mode and replaces any quality value. On 0 a quality
        // preset enters neither branch and keeps its mode and value.
        if (kbits > 0) {
            codec.Replace(Core::Property(IFormatCodec::TAG_BITRATE_MODE, IFormatCodec::TAG_BITRATE_MODE_VBR));
            codec.Replace(Core::Property(IFormatCodec::TAG_BITRATE, kbits * 1000));
            codec.RemoveChild(IFormatCodec::TAG_QUALITY);
        } else if (Core::ChildText(codec, IFormatCodec::TAG_BITRATE_MODE) != IFormatCodec::TAG_BITRATE_MODE_QUALITY) {
            codec.RemoveChild(IFormatCodec::TAG_BITRATE);   // the encoder's default rate for the size
        }
        Core::Property stream("stream");
        stream.Add(codec);
        if (videoIndex >= 0)
            preset.SetStream(std::size_t(videoIndex), stream);
        else
            preset.AddStream(IPreset::STREAM_VIDEO, stream);
    }

    std::string const audioId = CurrentId(m_audioCodec);
    // Looked up after the video part, which may have moved it: with video at 0 and audio at 1,
    // removing the video leaves the audio at 0.
    int audioIndex = StreamOfKind(preset, IPreset::STREAM_AUDIO);
    if (audioId.empty()) {
        if (audioIndex >= 0)
            preset.RemoveStream(std::size_t(audioIndex));
    } else {
        Core::Property codec = CodecTree(preset, IPreset::STREAM_AUDIO, IPreset::KEY_FILTER_AUDIO_CODEC);
        if (audioIndex < 0 || Core::ChildText(codec, IFormatCodec::TAG_CODEC_ID) != audioId) {
            codec = Core::Property(IPreset::KEY_FILTER_AUDIO_CODEC);
            codec.Add(Core::Property(IFormatCodec::TAG_CODEC_ID, audioId));
            codec.Add(Core::Property(IFormatCodec::TAG_NAME, CurrentExtra(m_audioCodec)));
            // The rate of PCM follows from its sample rate and channels, so it gets none; other
            // new codecs begin with 128000 bit/s. The editor has no field for this, and the same
            // codec keeps its stored value.
            if (audioId != "pcm_s16le")
                codec.Add(Core::Property(IFormatCodec::TAG_BITRATE, 128000LL));
        }
        codec.Replace(Core::Property(IFormatCodecAudio::TAG_SAMPLE_RATE, m_sampleRate->currentData().toLongLong()));
        codec.Replace(Core::Property(IFormatCodecAudio::TAG_LAYOUT, CurrentId(m_channels)));
        Core::Property stream("stream");
        stream.Add(codec);
        audioIndex = StreamOfKind(preset, IPreset::STREAM_AUDIO);
        if (audioIndex >= 0)
            preset.SetStream(std::size_t(audioIndex), stream);
        else
            preset.AddStream(IPreset::STREAM_AUDIO, stream);
    }
}

// Checks the widgets, not the stored preset, and reports the first problem found. why must not be
// null; it is cleared on success, which hides the problem label.
bool PresetDialog::EditorIsValid(QString* why) const
{
    if (m_name->text().trimmed().isEmpty()) {
        *why = tr("The preset needs a name.");
        return false;
    }
    bool const video = !CurrentId(m_videoCodec).empty();
    bool const audio = !CurrentId(m_audioCodec).empty();
    if (!video && !audio) {
        *why = tr("The preset needs a video or a sound codec.");
        return false;
    }
    std::string const container = CurrentId(m_container);
    // "mp3" with h264 is refused, "ipod" with no video and AAC passes. Other pairs of format and
    // codec are not checked.
    for (char const* soundOnly : SOUND_ONLY_CONTAINERS) {
        if (video && container == soundOnly) {
            *why = tr("This format holds sound only: choose no video codec.");
            return false;
        }
    }
    why->clear();
    return true;
}

void PresetDialog::OnEditorChanged()
{
    // FillChoices and ShowPreset set off the same signals as the user; without this test, showing
    // a preset would mark it as touched.
    if (m_loading)
        return;
    // Only a preset the user edited is written back: the editor's own reading of a description
    // need not give the same tree, and an untouched preset must stay itself.
    if (m_current >= 0 && m_current < int(m_touched.size()))
        m_touched[std::size_t(m_current)] = true;
    UpdateEditorState();
}

// Brings the fields, the problem text, OK and the list in line with the widgets. In read-only mode
// nothing is checked, so OK and the list stay usable.
void PresetDialog::UpdateEditorState()
{
    bool const video = !CurrentId(m_videoCodec).empty();
    m_width->setEnabled(video);
    m_height->setEnabled(video);
    m_videoBitrate->setEnabled(video);
    bool const audio = !CurrentId(m_audioCodec).empty();
    m_sampleRate->setEnabled(audio);
    m_channels->setEnabled(audio);
    QString why;
    bool const valid = m_readOnly || EditorIsValid(&why);
    m_problem->setText(why);
    m_problem->setVisible(!why.isEmpty());
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(valid);
    // Holds the user on an invalid preset until it is corrected, because OnRowChanged stores the
    // editor without checking it.
    m_list->setEnabled(valid);
}

void PresetDialog::OnRowChanged(int row)
{
    // Comes first, while m_current and the widgets still belong to the old row. For row -1
    // ShowPreset does nothing and later stores are skipped.
    StoreEditor();
    m_current = row;
    ShowPreset(row);
}

// Turns a working copy into the preset to hand out and enters a changed one in users. The method
// is const, yet the working copy itself gets its new id, name and tags here.
boost::intrusive_ptr<Tolbek::Conf::IPreset const> PresetDialog::Finish(std::size_t row, PresetList& users) const
{
    boost::intrusive_ptr<IPreset const> const original = m_offered[row];
    boost::intrusive_ptr<Tolbek::Conf::Preset> edited = m_working[row];
    // Compared before the id and tags are set, since those alone would make the trees differ. A
    // touched preset whose tree is still equal also gives the original.
    if (edited->ToProperty() == original->ToProperty())
        return original;
    if (!IsUserPreset(*original)) {
        // A standard preset stays as it is: the edit becomes a preset of the user's.
        edited->SetId("user_" + QStringToUtf8(QUuid::createUuid().toString(QUuid::WithoutBraces)));
        edited->AddTag(IPreset::KEY_USER_PRESET);
        // A name the user changed is kept; an unchanged one is marked, to tell the copy from the
        // standard preset.
        if (edited->GetName() == original->GetName())
            edited->SetName(QStringToUtf8(tr("%1 (custom)").arg(Utf8ToQString(original->GetName()))));
    }
    for (std::string const& tag : m_tags) {
        if (!tag.empty() && !edited->HasTag(tag))
            edited->AddTag(tag);
    }
    boost::intrusive_ptr<IPreset const> const result = edited;
    // An edited user preset keeps its id and so replaces its stored version in place. A preset
    // with a new id, or one the storage does not hold, goes to the end.
    auto same = std::find_if(users.begin(), users.end(),
                             [&result](boost::intrusive_ptr<IPreset const> const& p) { return p->GetId() == result->GetId(); });
    if (same != users.end())
        *same = result;
    else
        users.push_back(result);
    return result;
}

void PresetDialog::accept()
{
    // Tested again because accept() is a slot that can be called without the OK button.
    QString why;
    if (!m_readOnly && !EditorIsValid(&why))
        return;
    // The latest edits of the current row are still in the widgets alone and would be lost without
    // this call.
    StoreEditor();
    PresetList users;
    if (m_storage) {
        for (auto const& preset : m_storage->GetPresets()) {
            if (preset && IsUserPreset(*preset))
                users.push_back(preset);
        }
    }
    m_result.reset();
    // Goes through all rows, not just the selected one, so that edits made to other presets are
    // handed out too. Read-only mode returns the originals and leaves users as read.
    for (std::size_t row = 0; row < m_working.size(); ++row) {
        boost::intrusive_ptr<IPreset const> const result = m_readOnly ? m_offered[row] : Finish(row, users);
        if (int(row) == m_current)
            m_result = result;
    }
    m_resultUsers = users;
    QDialog::accept();
}

void PresetDialog::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        Retranslate();
        int const row = m_current;
        // Has to precede FillChoices, which clears the boxes: a codec just chosen goes to the
        // working copy, and ShowPreset reads it back from there.
        StoreEditor();
        FillChoices();
        ShowPreset(row);
    }
    QDialog::changeEvent(event);
}

}  // namespace Gui
}  // namespace Tolbek
