// SPDX-License-Identifier: MIT
// The switch to a UTF-8 character set at start-up, under the locale
// settings users and sessions leave.
#include "ui/utf8_locale.h"

#include <langinfo.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTest>
#include <clocale>
#include <string>
#include <tuple>
#include <vector>

namespace hexloom {
namespace {

// Saves the locale variables and the C library's locale, clears the
// variables, and puts everything back when it goes.
class LocaleSandbox {
 public:
  static constexpr const char* kVariables[] = {"LANG",        "LC_ALL",  "LC_CTYPE",
                                               "LC_MESSAGES", "LC_TIME", "LANGUAGE"};
  LocaleSandbox() : c_locale_(std::setlocale(LC_ALL, nullptr)) {
    for (const char* name : kVariables) {
      saved_.emplace_back(name, qEnvironmentVariableIsSet(name), qgetenv(name));
      qunsetenv(name);
    }
  }
  ~LocaleSandbox() {
    for (const auto& [name, was_set, value] : saved_) {
      if (was_set) {
        qputenv(name, value);
      } else {
        qunsetenv(name);
      }
    }
    std::setlocale(LC_ALL, c_locale_.c_str());
  }
  LocaleSandbox(const LocaleSandbox&) = delete;
  LocaleSandbox& operator=(const LocaleSandbox&) = delete;

 private:
  std::string c_locale_;
  std::vector<std::tuple<const char*, bool, QByteArray>> saved_;
};

class Utf8LocaleTest : public QObject {
  Q_OBJECT

 private slots:
  // The character set becomes UTF-8; the language of messages stays what the
  // user chose.
  void switchesToAUtf8CharacterSet_data() {
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QString>("messages");  // LC_MESSAGES in the C library afterwards
    QTest::addColumn<bool>("ctype_variable_set");
    QTest::newRow("nothing set") << QStringList{} << "C" << true;
    QTest::newRow("LANG=C") << QStringList{"LANG=C"} << "C" << true;
    QTest::newRow("LC_ALL=POSIX") << QStringList{"LC_ALL=POSIX"} << "C" << true;
    QTest::newRow("messages kept")
        << QStringList{"LANG=C", "LC_MESSAGES=C.UTF-8"} << "C.UTF-8" << true;
    QTest::newRow("LC_ALL outranks messages")
        << QStringList{"LC_ALL=C", "LC_MESSAGES=C.UTF-8"} << "C" << true;
    QTest::newRow("already UTF-8") << QStringList{"LANG=C.UTF-8"} << "C.UTF-8" << false;
  }
  void switchesToAUtf8CharacterSet() {
    QFETCH(QStringList, environment);
    QFETCH(QString, messages);
    QFETCH(bool, ctype_variable_set);
    const LocaleSandbox sandbox;
    for (const QString& setting : environment) {
      const auto parts = setting.split('=');
      qputenv(qPrintable(parts[0]), parts[1].toUtf8());
    }
    UseUtf8CharacterSet();
    QCOMPARE(QByteArray(nl_langinfo(CODESET)), QByteArray("UTF-8"));
    QCOMPARE(QString::fromUtf8(std::setlocale(LC_MESSAGES, nullptr)), messages);
    QVERIFY(!qEnvironmentVariableIsSet("LC_ALL"));
    QCOMPARE(qEnvironmentVariableIsSet("LC_CTYPE"), ctype_variable_set);
    // What Qt reads when it starts: the environment alone gives UTF-8 again.
    std::setlocale(LC_ALL, "C");
    std::setlocale(LC_CTYPE, "");
    QCOMPARE(QByteArray(nl_langinfo(CODESET)), QByteArray("UTF-8"));
  }
};

}  // namespace
}  // namespace hexloom

QTEST_APPLESS_MAIN(hexloom::Utf8LocaleTest)

#include "utf8_locale_test.moc"
