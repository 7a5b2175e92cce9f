// SPDX-License-Identifier: MIT
// Writes the icon's XPM images as PNG files for the desktop's icon theme,
// so that the installed icons and the window's come from the same source.
//   export_icon_pngs OUTPUT_DIR
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <cstdio>

#include "ui/icons/hexloom-16.xpm"
#include "ui/icons/hexloom-32.xpm"
#include "ui/icons/hexloom-48.xpm"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: export_icon_pngs OUTPUT_DIR\n");
    return 64;
  }
  const QDir out(QString::fromLocal8Bit(argv[1]));
  struct Image {
    const char* const* xpm;
    const char* name;
  };
  const Image images[] = {{hexloom_16_xpm, "hexloom-16.png"},
                          {hexloom_32_xpm, "hexloom-32.png"},
                          {hexloom_48_xpm, "hexloom-48.png"}};
  for (const Image& image : images) {
    if (!QImage(image.xpm).save(out.filePath(QString::fromLatin1(image.name)), "PNG")) {
      std::fprintf(stderr, "cannot write %s\n", image.name);
      return 1;
    }
  }
  return 0;
}
