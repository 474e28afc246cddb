#!/usr/bin/env bash
# Installs every Debian package the recorder needs to build, run, test and benchmark.
# Safe to run again: apt-get only installs what is missing.
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
APT="$SUDO env DEBIAN_FRONTEND=noninteractive apt-get -y -q -o DPkg::Lock::Timeout=600 -o Dpkg::Options::=--force-confdef -o Dpkg::Options::=--force-confold"

# Refresh the package lists once a day at most.
stamp=/var/lib/apt/periodic/update-success-stamp
if [ ! -d /var/lib/apt/lists ] || [ -z "$(find /var/lib/apt/lists -maxdepth 1 -name '*Packages*' -mmin -1440 2>/dev/null | head -n 1)" ]; then
    $APT update
fi

$APT install --no-install-recommends \
    build-essential g++ cmake ninja-build pkg-config git ca-certificates \
    qtbase5-dev qtbase5-dev-tools qttools5-dev qttools5-dev-tools libqt5x11extras5-dev libqt5opengl5-dev \
    libboost-dev libboost-thread-dev libboost-chrono-dev libboost-system-dev libboost-filesystem-dev \
    libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev libyuv-dev \
    libgoogle-glog-dev libgtest-dev libgmock-dev googletest \
    libx11-dev libx11-xcb-dev libxext-dev libxfixes-dev libxrandr-dev libxi-dev libxtst-dev \
    libxcomposite-dev libxres-dev libxcb1-dev libxcb-keysyms1-dev \
    libpulse-dev libplist-dev \
    xvfb xauth xcompmgr trayer x11-utils x11-xserver-utils \
    pulseaudio pulseaudio-utils \
    ffmpeg clang libclang-rt-14-dev imagemagick sox dbus-daemon \
    openbox xdotool stress-ng \
    pipewire pipewire-pulse wireplumber pipewire-bin

# Phonon and its back end in one command: a back end installed alone can remove the dev package.
$APT install --no-install-recommends libphonon4qt5-dev phonon4qt5 phonon4qt5-backend-vlc vlc-plugin-base

# Qt's own translations (the "qt" catalogue shipped beside the program's German and French ones) and
# python3 for the translation check.
$APT install --no-install-recommends qttranslations5-l10n python3
