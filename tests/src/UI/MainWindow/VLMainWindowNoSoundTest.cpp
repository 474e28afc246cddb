// The main window where the sound server offers no audio device at all.

#include <QCheckBox>
#include <QFrame>

#include <cstdlib>

#include "MainWindowFixture.h"
#include "RecordingPresenter.h"

using namespace Tolbek::Vistrel;
using namespace Tolbek::Vistrel::Testing;

namespace {

// Before anything in the process reaches a sound server: none answers.
int const noSoundServer = setenv("PULSE_SERVER", "unix:/nonexistent/vistrel-test-pulse", 1);

TEST_F(MainWindowTest, WithoutAudioDevicesTheBoxExplainsWhy)
{
    VISTREL_REQUIRE_DISPLAY();
    // setenv returns 0 on success. If it failed, the process could still reach a working sound
    // server, and the test would no longer cover the case it names.
    ASSERT_EQ(noSoundServer, 0);
    RecordingPresenter presenter;
    Create();
    QCheckBox* box = Child<QCheckBox>("audioCheckBox");
    EXPECT_FALSE(box->isChecked());
    EXPECT_FALSE(Child<QFrame>("audioSettingsFrame")->isEnabled());
    EXPECT_TRUE(presenter.alerts.empty());

    // The box has to untick itself before setChecked returns, since the test does not wait.
    // Exactly one alert shows that this second change raises no alert of its own.
    box->setChecked(true);
    EXPECT_FALSE(box->isChecked());
    ASSERT_EQ(presenter.alerts.size(), 1u);
    // The size is asserted first because taking element 0 of an empty vector is undefined.
    RecordingPresenter::Alert const& alert = presenter.alerts[0];
    EXPECT_EQ(alert.title, "No Audio Devices");
    EXPECT_EQ(alert.level, 0);
    EXPECT_TRUE(alert.text.startsWith("No audio devices are available.<br /><br />To record system sound"));
    EXPECT_TRUE(alert.text.contains(QString("<a href=\"%1\">here</a>").arg(controller.soundflowerHelpURL)));
    EXPECT_EQ(alert.parent, window.get());
    EXPECT_EQ(Provider(MICROPHONE).Count(), 0u);
    EXPECT_EQ(Provider(SYSTEM_SOUND).Count(), 0u);
}

}  // namespace
