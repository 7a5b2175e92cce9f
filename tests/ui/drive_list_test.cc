// SPDX-License-Identifier: MIT
// Which mounted volumes the drive list offers, and how it reads them.
#include "ui/drive_list.h"

#include <QByteArray>
#include <QString>
#include <QTest>
#include <vector>

namespace hexloom {
namespace {

// Checks the drive list's rules on made-up mount data, so the results do not depend on the
// machine's own mounts. One test feeds single volumes to IsUserVolume, a row at a time; the other
// parses a small mount table and asks it which volume a path belongs to. The lookups work on the
// parsed table alone, so the paths need not exist.
class DriveListTest : public QObject {
  Q_OBJECT

 private slots:
  // What the drive list offers, from mount tables of desktops, containers
  // and sandboxes.
  void drivesAreTheVolumesAPersonUses_data() {
    // Qt runs this function first and then the test of the same name without _data, once for each
    // row. Values are streamed in column order, and QFETCH finds them by column name and type.
    QTest::addColumn<QString>("root");
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("device");
    QTest::addColumn<bool>("offered");
    const auto row = [](const char* name, const char* root, const char* type, const char* device,
                        bool offered) {
      QTest::newRow(name) << QString::fromUtf8(root) << QByteArray(type) << QByteArray(device)
                          << offered;
    };
    row("root file system", "/", "ext4", "/dev/vda", true);
    row("home on its own disk", "/home", "ext4", "/dev/sda3", true);
    row("USB stick", "/media/user/STICK", "vfat", "/dev/sdb1", true);
    row("udisks mount", "/run/media/user/DISK", "exfat", "/dev/sdc1", true);
    row("second disk", "/data", "xfs", "/dev/nvme1n1p1", true);
    row("disk under /mnt", "/mnt/backup", "ext4", "/dev/sdd1", true);
    // Network volumes count although their device is no /dev node, so a rule based on the device's
    // spelling alone would lose these three.
    row("NFS share", "/mnt/share", "nfs4", "server:/export", true);
    row("SMB share", "/media/nas", "cifs", "//nas/files", true);
    row("SSH folder", "/home/user/remote", "fuse.sshfs", "user@host:", true);
    row("proc", "/proc", "proc", "proc", false);
    row("sysfs", "/sys", "sysfs", "sysfs", false);
    row("cgroup", "/sys/fs/cgroup/cpu", "cgroup", "cgroup", false);
    row("devtmpfs", "/dev", "devtmpfs", "devtmpfs", false);
    row("devtmpfs in a chroot", "/srv/chroot/dev", "devtmpfs", "udev", false);
    row("shared memory", "/dev/shm", "tmpfs", "tmpfs", false);
    row("runtime folder", "/run/user/1000", "tmpfs", "tmpfs", false);
    row("sandbox tmpfs", "/mnt/sandboxing/tools", "tmpfs", "tools", false);
    row("snap", "/snap/core22/864", "squashfs", "/dev/loop3", false);
    row("container layer", "/var/lib/docker/overlay2/abc/merged", "overlay", "overlay", false);
    // Same type and device as the first row, which is offered at "/". Only the mount point
    // differs, so a second appearance of that device elsewhere is turned down.
    row("root overlay's folder bound in", "/work", "ext4", "/dev/vda", false);
    row("file bound over /etc/hosts", "/etc/hosts", "ext4", "/dev/sda1", false);
    row("EFI partition", "/boot/efi", "vfat", "/dev/sda1", false);
    // An ordinary disk under /media, like the USB stick above, but refused for the leading dot in
    // its last component.
    row("hidden mount", "/media/user/.cache", "ext4", "/dev/sde1", false);
  }
  void drivesAreTheVolumesAPersonUses() {
    QFETCH(QString, root);
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, device);
    QFETCH(bool, offered);
    QCOMPARE(IsUserVolume({root, type, device}, "/dev/vda", QStringLiteral("/home")), offered);
  }

  // The mount table is read as the kernel writes it, escapes and all, and a
  // path's volume is found by its spelling, with no look at the disk.
  void theMountTableIsReadWithoutTouchingAVolume() {
    // The fields before the lone dash vary in number: "shared:1" on the first line, none on the
    // second. The type and device therefore have to be located from the dash, not by a fixed
    // position.
    const std::vector<MountedVolume> table = ParseMountInfo(
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "40 22 0:40 / /media/my\\040stick rw - vfat /dev/sdb1 rw\n"
        "41 22 0:41 / /mnt/share rw master:3 - fuse.sshfs user@host: rw\n"
        "42 41 0:42 / /mnt/share rw - nfs4 server:/export rw\n"
        "not a line of the table\n");
    // Five lines go in and four come out: the malformed one is skipped without spooling the rest.
    QCOMPARE(table.size(), std::size_t{4});
    // The kernel writes a space as the octal escape \040; the backslash is doubled only for the
    // C++ literal.
    QCOMPARE(table[1].root, QStringLiteral("/media/my stick"));
    QCOMPARE(table[1].type, QByteArray("vfat"));
    QCOMPARE(table[2].device, QByteArray("user@host:"));
    // Two volumes share this mount point. The later line, nfs4, covers the earlier fuse.sshfs and
    // must win.
    QCOMPARE(VolumeAt(table, QStringLiteral("/mnt/share"))->type, QByteArray("nfs4"));
    // VolumeAt wants an exact mount point: /mnt is only a folder above one, so there is no match.
    QCOMPARE(VolumeAt(table, QStringLiteral("/mnt")), nullptr);
    QCOMPARE(MountPointOf(table, QStringLiteral("/media/my stick/a/b")),
             QStringLiteral("/media/my stick"));
    QCOMPARE(MountPointOf(table, QStringLiteral("/mnt/share")), QStringLiteral("/mnt/share"));
    // Whole components are compared: /mnt/shared begins with the letters of /mnt/share but lies
    // outside it, so the root volume answers.
    QCOMPARE(MountPointOf(table, QStringLiteral("/mnt/shared")), QStringLiteral("/"));
    // With no table at all the answer falls back to "/".
    QCOMPARE(MountPointOf({}, QStringLiteral("/home")), QStringLiteral("/"));
  }
};

}  // namespace
}  // namespace hexloom

// No application object is created, so the tests run without a display.
QTEST_APPLESS_MAIN(hexloom::DriveListTest)

#include "drive_list_test.moc"
