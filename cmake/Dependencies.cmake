find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)

find_package(Qt5 5.15 REQUIRED COMPONENTS Core Gui Widgets DBus Test X11Extras LinguistTools)
# Playback in the player: Phonon for Qt 5 (its back end, VLC, is a run-time plug-in).
find_package(Phonon4Qt5 REQUIRED)

find_package(Boost 1.74 REQUIRED COMPONENTS thread system filesystem chrono)

pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET
    libavformat libavcodec libavutil libswscale libswresample)
# libyuv (Debian's libyuv-dev ships no pkg-config file): colour conversion and scaling of pictures.
find_path(LIBYUV_INCLUDE_DIR libyuv.h REQUIRED)
find_library(LIBYUV_LIBRARY yuv REQUIRED)
add_library(vistrel_yuv INTERFACE)
target_include_directories(vistrel_yuv SYSTEM INTERFACE ${LIBYUV_INCLUDE_DIR})
target_link_libraries(vistrel_yuv INTERFACE ${LIBYUV_LIBRARY})
pkg_check_modules(X11LIBS REQUIRED IMPORTED_TARGET
    x11 x11-xcb xext xfixes xrandr xi xtst xcomposite xres xcb xcb-keysyms)
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse)
pkg_check_modules(PLIST REQUIRED IMPORTED_TARGET libplist-2.0)
pkg_check_modules(GLOG REQUIRED IMPORTED_TARGET libglog)

find_package(GTest REQUIRED)
include(GoogleTest)

# Boost.Stacktrace through GCC's libbacktrace, which names frames with file and line.
# (Boost takes any definition of BOOST_STACKTRACE_USE_BACKTRACE as "on".)
add_library(vistrel_stacktrace INTERFACE)
target_compile_definitions(vistrel_stacktrace INTERFACE BOOST_STACKTRACE_USE_BACKTRACE)
target_link_libraries(vistrel_stacktrace INTERFACE backtrace ${CMAKE_DL_LIBS})

add_library(vistrel_boost INTERFACE)
target_link_libraries(vistrel_boost INTERFACE Boost::headers Boost::thread Boost::chrono Boost::system Boost::filesystem vistrel_stacktrace)
