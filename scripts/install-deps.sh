#!/usr/bin/env bash
# Installs the Debian packages the tree needs that are not installed yet.
# Checks with dpkg first; runs apt-get update once, only when something is missing.
set -euo pipefail

packages=(
  # build tools
  g++ cmake ninja-build pkg-config ccache git python3
  # the linker of every build (about half the default one's time for the sanitized test programs)
  lld
  # libraries
  zlib1g-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # end-to-end tests: tesseract's OCR (and its English data) reads the texts of exported and played frames
  tesseract-ocr tesseract-ocr-eng
  # the INI benchmark's reference parser
  libinih-dev
  # the calculator benchmark's reference expression evaluator
  libmuparser-dev
  # Unicode Character Database: source of the case tables and their test
  unicode-data
  # reference libraries of the text benchmarks
  libicu-dev libssl-dev
  # reference tool of the pixel tests, reference library of the pixel benchmarks
  ffmpeg libswscale-dev libavutil-dev
  # XML: the well-formedness check of written files and the reference parser of the benchmark
  libxml2-utils libpugixml-dev
  # locale data: tests of number text compile a German locale with localedef
  locales
  # reference rasterizer of the coverage tests and the drawing benchmarks
  libfreetype-dev
  # reference compositor of the per-frame drawing benchmarks (rotated layer, OVER blend)
  libpixman-1-dev
  # references of the 3D drawing tests (blend equations, trilinear volume lookups)
  python3-numpy
  # reference polygon clipper of the transition mask tests (GEOS through shapely)
  python3-shapely
  # reference transitions of the transition benchmark (the xfade filter)
  libavfilter-dev
  # picture-file tests: BMP/ICO/GIF makers and identify, icon file tools, a PE linker for icon
  # resources (cpp preprocesses the resource script), the PNG decoder of icon entries
  imagemagick icoutils binutils-mingw-w64-x86-64 cpp libpng-dev
  # show-icon tests: pefile reads the rewritten player's resources and headers
  python3-pefile
  # colour management: Little CMS 2 (linked by the raster and codec libraries)
  liblcms2-dev
  # colour tests: Little CMS's own tools (tificc, transicc) and Debian's ICC profiles
  liblcms2-utils icc-profiles-free colord-data
  # JPEG decoding: libjpeg-turbo's libjpeg 6b interface (linked by the codec library)
  libjpeg62-turbo-dev
  # JPEG tests: cjpeg/djpeg as the reference decoder, exiftool for embedded ICC profiles
  libjpeg-turbo-progs libimage-exiftool-perl
  # GIF tests and benchmark: a second GIF maker (gifsicle) and the reference decoder (giflib)
  gifsicle libgif-dev
  # sound output and windows: SDL2 (linked by the platform audio and window libraries; disk/dummy drivers in tests)
  libsdl2-dev
  # MP3 decoding (linked by the media library)
  libmpg123-dev
  # FFmpeg video: headers of the libraries the media layer binds at run time (swscale, avutil, swresample listed elsewhere)
  libavcodec-dev libavformat-dev
  # audio tests: WAVE/ADPCM makers and reference decoders (sox, lame, mpg123)
  sox lame mpg123
  # reference resampler of the audio benchmark
  libswresample-dev
  # second reference decoder of the PNG benchmark
  libspng-dev
  # fonts and text: FreeType, HarfBuzz and fontconfig (linked by the font layer); the fonts that
  # stand in for the Windows families (a small CJK font: Noto CJK is about 90 MB)
  libfreetype-dev libharfbuzz-dev libfontconfig-dev fonts-liberation2 fonts-dejavu-core fonts-noto-core
  fonts-wqy-microhei
  # font tests: hb-shape and fc-query as references; fontTools reads glyph outlines for the outline tests
  python3-fonttools
  libharfbuzz-bin fontconfig
  # bidirectional text tests: the fribidi tool (libfribidi-bin) as the reference visual order
  libfribidi-bin
  # GL device: OpenGL 3.3 core through EGL on Mesa (llvmpipe without a GPU); SDL2 (above) for windows.
  # The device links libOpenGL (pkg-config opengl), which libgl-dev does not bring: without
  # libopengl-dev a fresh system stops at configure
  libegl-dev libgl-dev libopengl-dev libegl-mesa0 libgl1-mesa-dri
  # window tests: a virtual X server, input and screenshot tools, glxinfo as the GL limits reference
  xvfb xdotool mesa-utils
  # form window tests: a window manager under the virtual server; xwininfo and xprop read what it did
  openbox x11-utils
  # keyboard layout tests: setxkbmap switches the virtual server's layout (us, de, fr, ru)
  x11-xkb-utils
  # the editor's main window test closes it through the window manager
  wmctrl
  # the programs' clean-exit test lists the processes they start (strace -e trace=execve)
  strace
  # a test entry that nears its time limit prints the stacks of its threads (gdb attaches to it)
  gdb
  # the stand-alone show test makes a minbase Debian 12 to play the sample show in
  debootstrap
  # scene placement benchmark: Eigen composes the same rotations as the reference
  libeigen3-dev
  # HTTP downloads: libcurl (linked by the platform net library); the tests' servers and certificates
  libcurl4-openssl-dev openssl python3
  # window system: Xlib where SDL2 lacks a call, XFixes for clipboard change notices, Xext's MIT-SHM
  # for copying drawn windows; xclip sets the clipboard from outside in the clipboard tests
  libx11-dev libxfixes-dev libxext-dev xclip
  # file and folder dialogs: zenity's file chooser as a child process; the shadow tests compare with numpy
  zenity python3-numpy
  # ZIP archive tests and benchmark: Info-ZIP's zip, unzip and zipinfo as the reference writer and reader
  zip unzip
  # message boxes: SDL draws its box with the X server's core fonts, which a bare Xvfb lacks
  xfonts-base
  # screens: RandR monitors (headers; the library is loaded at run time); xrandr lists them in the tests
  libxrandr-dev x11-xserver-utils
  # the session's lock state from the login manager over D-Bus; the tests run a stand-in manager
  # on a private bus (dbus-daemon, dbus-send, the system Python's D-Bus bindings)
  libsystemd-dev dbus python3-dbus python3-gi
  # drops from other programs: a GTK 3 drag source (python3-gi) and a hand-made XDND source (python3-xlib,
  # which also publishes the display's colour profile on the virtual server's root)
  gir1.2-gtk-3.0 python3-xlib
  # player: printing through CUPS (lp); the screen-saver tests ask the X server's saver through libXss
  # (xset sets it; xprop and xwininfo for looking by hand)
  cups-client x11-utils libxss-dev
  # file and folder icons: the MIME database and the icon themes; xdg-user-dir as the tests' reference
  # for the user's folders
  shared-mime-info hicolor-icon-theme adwaita-icon-theme xdg-user-dirs
  # project extra-data tests: pyelftools' ELF hash as the reference of the data file numbers
  python3-pyelftools
  # tools a minimal Debian lacks: file(1) reads picture headers in the old-project tests, ps and
  # pgrep (procps) watch the CI script's release build in its test
  file procps
)

# --fuzz: also the compiler of the fuzz targets (clang with libFuzzer).
# --browser: also the web browser that the HTML5 page tests open headless (about 290 MB), and melt,
# the video editor's renderer that the export benchmark measures against, so the release build of
# ./run.sh fetches neither.
for arg in "$@"; do
  case "$arg" in
    --fuzz) packages+=(clang libclang-rt-dev) ;;
    --browser) packages+=(chromium melt) ;;
    *) echo "install-deps: unknown option '$arg'" >&2; exit 2 ;;
  esac
done

missing=()
for pkg in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done

if ((${#missing[@]})); then
  echo "install-deps: installing ${missing[*]}"
  sudo=""
  [[ $(id -u) -eq 0 ]] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
