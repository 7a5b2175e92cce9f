// SPDX-License-Identifier: MIT
#include "ui/mount_table.h"

#include <QFile>
#include <QList>

namespace hexloom {
namespace {

// Spaces, tabs, newlines and backslashes in a field are written as octal
// escapes ("\040").
QByteArray Unescape(const QByteArray& field) {
  QByteArray out;
  out.reserve(field.size());
  for (qsizetype k = 0; k < field.size(); ++k) {
    const char c = field[k];
    // A first digit of 0 to 3 keeps the value within one byte: "\040" gives 32, a space, and
    // "\377" gives 255.
    if (c == '\\' && k + 3 < field.size() && field[k + 1] >= '0' && field[k + 1] <= '3') {
      bool ok = false;
      const int value = field.mid(k + 1, 3).toInt(&ok, 8);
      // When the digits are not octal, as in "\09x", the backslash is kept as it stands.
      if (ok) {
        out.append(static_cast<char>(value));
        k += 3;
        continue;
      }
    }
    out.append(c);
  }
  return out;
}

bool Holds(const QString& root, const QString& path) {
  // The test below would look for "//", which no clean path starts with.
  if (root == QLatin1String("/")) return true;
  // The added slash keeps "/mnt" from holding "/mnt2/a".
  return path == root || path.startsWith(root + QLatin1Char('/'));
}

}  // namespace

std::vector<MountedVolume> ParseMountInfo(const QByteArray& text) {
  std::vector<MountedVolume> table;
  for (const QByteArray& line : text.split('\n')) {
    // "36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - ext3 /dev/root rw": the
    // mount point is the fifth field, the type and the device follow "-".
    const QList<QByteArray> fields = line.split(' ');
    const qsizetype dash = fields.indexOf("-");
    // Also skips the empty piece after the last newline, and lines without a "-", where `dash` is
    // -1.
    if (fields.size() < 5 || dash < 5 || dash + 2 >= fields.size()) continue;
    // Unescaped only after the split, so that a space in a mount point does not shift the fields.
    table.push_back({QString::fromUtf8(Unescape(fields[4])), Unescape(fields[dash + 1]),
                     Unescape(fields[dash + 2])});
  }
  return table;
}

std::vector<MountedVolume> ReadMountTable() {
  QFile file(QStringLiteral("/proc/self/mountinfo"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return ParseMountInfo(file.readAll());
}

QString MountPointOf(const std::vector<MountedVolume>& table, const QString& path) {
  QString best = QStringLiteral("/");
  for (const MountedVolume& volume : table) {
    // Roots that hold `path` are all prefixes of it, so the longest is the deepest.
    if (Holds(volume.root, path) && volume.root.size() > best.size()) best = volume.root;
  }
  return best;
}

const MountedVolume* VolumeAt(const std::vector<MountedVolume>& table, const QString& root) {
  for (auto it = table.rbegin(); it != table.rend(); ++it) {
    // Points into `table`: valid only while the caller keeps it unchanged.
    if (it->root == root) return &*it;
  }
  return nullptr;
}

}  // namespace hexloom
