// The About box and the URL dialog: placement, and what OK and Cancel do to the settings.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <QMessageBox>
#include <atomic>
#include <chrono>
#include <thread>

#include "app/about_dialog.h"
#include "app/door_dialog.h"
#include "app/visitors_dialog.h"
#include "app/dialog_placement.h"
#include "app/error_boxes.h"
#include "app/main_window.h"
#include "app/settings_saver.h"
#include "app/url_dialog.h"
#include "settings/camera_settings.h"
#include "settings/station_ini.h"
#include "recording_actions.h"
#include <QCheckBox>
#include <QListWidget>
#include <QSpinBox>

namespace vantorel {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class DialogsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "dialogs_test";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qApp) new QApplication(argc, argv);
  }
  void SetUp() override {
    char tmpl[] = "/tmp/vantorel-dialogs-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    settings_.ComposeParameterPaths(dir_);
    settings_.SetCameraUrls({"http://127.0.0.1/a", "http://127.0.0.1/b", "http://127.0.0.1/c"});
    parent_.resize(480, 536);
    parent_.move(100, 50);
    parent_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent_));
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Runs `dialog` modally and presses the button named `button` once it shows.
  int ExecPressing(QDialog& dialog, const char* button) {
    QTimer::singleShot(0, &dialog, [&dialog, button] {
      QTest::mouseClick(dialog.findChild<QPushButton*>(button), Qt::LeftButton);
    });
    return dialog.exec();
  }
  // Runs the window thread's events until `count` saves have reported back.
  void WaitForSaves(size_t count) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return reports_.size() >= count; }, 5000)) << reports_.size();
  }
  CameraSettings settings_;
  std::vector<CameraSettings::SaveReport> reports_;
  SettingsSaver saver_{settings_, [this](const CameraSettings::SaveReport& r) { reports_.push_back(r); }};
  std::string dir_;
  QWidget parent_;
};

TEST(DialogPlacementTest, CentredOrAtTheCornerWhenLarger) {
  EXPECT_EQ(CentredOffset({480, 536}, {200, 101}), QPoint(140, 217));
  EXPECT_EQ(CentredOffset({480, 536}, {481, 600}), QPoint(0, 0));
  EXPECT_EQ(CentredOffset({480, 536}, {479, 100}), QPoint(0, 218));  // rounded towards zero
}

TEST_F(DialogsTest, UrlDialogShowsTheSlotsWithTheLoudspeakerHidden) {
  UrlDialog dialog(&parent_, settings_, saver_);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  EXPECT_EQ(dialog.windowTitle(), QString("ダイアログ"));
  EXPECT_EQ(dialog.Field(UrlDialog::kImageField)->text(), QString("http://127.0.0.1/a"));
  EXPECT_EQ(dialog.Field(UrlDialog::kReceiveField)->text(), QString("http://127.0.0.1/b"));
  EXPECT_EQ(dialog.Field(UrlDialog::kTransmitField)->text(), QString("http://127.0.0.1/c"));
  EXPECT_TRUE(dialog.Field(UrlDialog::kImageField)->isVisible());
  EXPECT_FALSE(dialog.Field(UrlDialog::kTransmitField)->isVisible());
  QStringList labels;
  for (auto* l : dialog.findChildren<QLabel*>()) {
    if (l->isVisible()) labels << l->text();
  }
  EXPECT_TRUE(labels.contains("画像URL"));
  EXPECT_TRUE(labels.contains("マイクURL"));
  EXPECT_FALSE(labels.contains("スピーカーURL"));
  // Centred over the parent's client area.
  const QPoint expected =
      parent_.mapToGlobal(CentredOffset(parent_.size(), dialog.frameGeometry().size()));
  EXPECT_EQ(dialog.frameGeometry().topLeft(), expected);
}

TEST_F(DialogsTest, CancelTouchesNeitherSlotsNorFile) {
  UrlDialog dialog(&parent_, settings_, saver_);
  dialog.Field(UrlDialog::kImageField)->setText("http://127.0.0.1/changed");
  EXPECT_EQ(ExecPressing(dialog, "cancel"), 2);
  EXPECT_EQ(settings_.GetImageUrl(), "http://127.0.0.1/a");
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

TEST_F(DialogsTest, OkSavesTheFieldsAndKeepsThePreviousFileAsBackup) {
  {
    UrlDialog dialog(&parent_, settings_, saver_);
    dialog.Field(UrlDialog::kReceiveField)->setText("http://127.0.0.1/rx2");
    dialog.Field(UrlDialog::kImageField)->setText(QString(1100, 'x'));  // cut to 1023
    EXPECT_EQ(ExecPressing(dialog, "ok"), 1);
  }
  WaitForSaves(1);
  EXPECT_EQ(settings_.GetReceiveUrl(), "http://127.0.0.1/rx2");
  EXPECT_EQ(settings_.GetImageUrl(), std::string(1023, 'x'));
  const std::string first = ReadFile(settings_.GetParameterPaths().parameter);
  EXPECT_EQ(first, std::string(1023, 'x') + "\nhttp://127.0.0.1/rx2\nhttp://127.0.0.1/c\n");
  {
    UrlDialog dialog(&parent_, settings_, saver_);  // unchanged fields: same file again, previous as backup
    EXPECT_EQ(ExecPressing(dialog, "ok"), 1);
  }
  WaitForSaves(2);
  EXPECT_TRUE(reports_[1].saved && reports_[1].failure.empty()) << reports_[1].failure;
  EXPECT_EQ(ReadFile(settings_.GetParameterPaths().parameter), first);
  EXPECT_EQ(ReadFile(settings_.GetParameterPaths().backup), first);
}

// The door dialog: a quiet-hours text that cannot be used is refused and the dialog stays;
// OK hands the settings on, and the saver writes them into vantorel.ini beside its other
// sections, off the window thread.
TEST_F(DialogsTest, DoorDialogRefusesBadQuietHoursAndSavesIntoVantorelIni) {
  const std::string ini = dir_ + "/vantorel.ini";
  std::ofstream(ini) << "[talk]\nmode = hold\n[door]\nbutton = 3\n";
  std::vector<QString> failures;
  SettingsSaver saver(settings_, {}, [&failures](const QString& f) { failures.push_back(f); });
  std::vector<DoorSettings> applied;
  DoorDialog dialog(&parent_, LoadStationIni(ini).door, [&](const DoorSettings& door) {
    applied.push_back(door);
    saver.SaveDoor(ini, door);
  });
  EXPECT_EQ(dialog.button_field()->value(), 3);
  dialog.relay_field()->setValue(2);
  dialog.quiet_field()->setText("22時から");
  dialog.show();
  QTest::mouseClick(dialog.findChild<QPushButton*>("ok"), Qt::LeftButton);
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_TRUE(applied.empty());
  ASSERT_NE(dialog.findChild<QMessageBox*>("refusedMessage"), nullptr);
  dialog.findChild<QMessageBox*>("refusedMessage")->close();
  dialog.quiet_field()->setText(" 22:00-07:00 ");
  QTest::mouseClick(dialog.findChild<QPushButton*>("ok"), Qt::LeftButton);
  ASSERT_EQ(applied.size(), 1u);
  const DoorSettings expected{.button = 3, .relay = 2, .open_ms = 3000, .chime = "", .quiet = QuietHours{1320, 420}};
  EXPECT_EQ(applied[0], expected);
  ASSERT_TRUE(QTest::qWaitFor([&] { return LoadStationIni(ini).door == expected; }, 5000));
  EXPECT_EQ(LoadStationIni(ini).talk.mode, TalkMode::kHold);
  EXPECT_TRUE(failures.empty());
}

TEST_F(DialogsTest, VisitorsDialogShowsTheKeptPicturesNewestFirst) {
  const std::string visitors = dir_ + "/visitors";
  std::filesystem::create_directory(visitors);
  for (const char* name : {"20261208-230000.jpg", "20261209-083005.jpg"}) {
    QImage image(160, 120, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    ASSERT_TRUE(image.save(QString::fromStdString(visitors + "/" + name), "JPG"));
  }
  std::ofstream(visitors + "/20261209-090000.jpg") << "not a picture";
  VisitorsDialog dialog(&parent_, visitors);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.loaded() == 3; }, 5000));
  EXPECT_EQ(dialog.list()->item(0)->text(), QString("12/09 09:00:00"));
  EXPECT_EQ(dialog.list()->item(2)->text(), QString("12/08 23:00:00"));
  // The newest is chosen at once; an unreadable one says so, a good one shows.
  EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.picture()->text() == "この写真を読めません"; }, 5000));
  dialog.list()->setCurrentRow(1);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.picture()->pixmap().isNull(); }, 5000));
}

TEST_F(DialogsTest, DialogLargerThanTheWindowGoesToItsCorner) {
  parent_.resize(150, 120);
  QApplication::processEvents();
  AboutDialog dialog(&parent_);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  EXPECT_EQ(dialog.windowTitle(), QString("About Vantorel"));
  EXPECT_EQ(dialog.frameGeometry().topLeft(), parent_.mapToGlobal(QPoint(0, 0)));
}

TEST_F(DialogsTest, BothDialogsCentreOnTheClientAreaAboveTheMenuBar) {
  RecordingActions actions;
  MainWindow window(&actions);
  window.move(60, 40);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  ASSERT_EQ(window.ClientRect().height(), window.height() - kMenuBarHeight);
  UrlDialog url(&window, settings_, saver_);
  AboutDialog about(&window);
  for (QDialog* dialog : {static_cast<QDialog*>(&url), static_cast<QDialog*>(&about)}) {
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    const QPoint expected =
        window.mapToGlobal(CentredOffset(window.ClientRect().size(), dialog->frameGeometry().size()));
    EXPECT_EQ(dialog->frameGeometry().topLeft(), expected) << dialog->objectName().toStdString();
    dialog->hide();
  }
}

TEST_F(DialogsTest, AboutBoxShowsEveryLineOfItsTexts) {
  AboutDialog dialog(&parent_);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  for (const char* name : {"version", "jpeg", "author"}) {
    const auto* label = dialog.findChild<QLabel*>(name);
    ASSERT_NE(label, nullptr) << name;
    // As tall as its wrapped text needs at its width, and wholly inside the dialog.
    const int needed = label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
    EXPECT_GE(label->height(), needed) << name;
    EXPECT_TRUE(dialog.rect().contains(QRect(label->mapTo(&dialog, QPoint(0, 0)), label->size()))) << name;
  }
  EXPECT_TRUE(dialog.findChild<QLabel*>("jpeg")->text().endsWith("free JPEG software."));
}

TEST_F(DialogsTest, UntouchedFieldsKeepTheirBytesEvenWhenNotUtf8) {
  // Latin-1 bytes from an old file: the field can only show them as U+FFFD.
  const CameraUrls raw{"http://127.0.0.1/caf\xE9", "http://127.0.0.1/\xFF\xFEx", "http://127.0.0.1/t\x80"};
  settings_.SetCameraUrls(raw);
  {
    UrlDialog dialog(&parent_, settings_, saver_);
    EXPECT_EQ(ExecPressing(dialog, "ok"), 1);
  }
  WaitForSaves(1);
  EXPECT_EQ(settings_.GetCameraUrls(), raw);
  EXPECT_EQ(ReadFile(settings_.GetParameterPaths().parameter), raw.image + "\n" + raw.receive + "\n" + raw.transmit + "\n");
  {
    // Editing one field changes that one alone.
    UrlDialog dialog(&parent_, settings_, saver_);
    dialog.Field(UrlDialog::kReceiveField)->setText("http://127.0.0.1/rx");
    EXPECT_EQ(ExecPressing(dialog, "ok"), 1);
  }
  EXPECT_EQ(settings_.GetCameraUrls(), (CameraUrls{raw.image, "http://127.0.0.1/rx", raw.transmit}));
  WaitForSaves(2);
}

// A password shows as dots until asked for; an edit around the dots keeps it.
TEST_F(DialogsTest, PasswordsShowAsDotsAndSurviveAnEditAroundThem) {
  settings_.SetCameraUrls({"http://ann:s%40cret@127.0.0.1/a", "http://127.0.0.1/b", "http://ann:x@127.0.0.1/c"});
  {
    UrlDialog dialog(&parent_, settings_, saver_);
    QLineEdit* image = dialog.Field(UrlDialog::kImageField);
    EXPECT_EQ(image->text().indexOf("cret"), -1) << image->text().toStdString();
    image->setText(image->text().replace("1/a", "1/z"));
    auto* show = dialog.findChild<QCheckBox*>("showPasswords");
    ASSERT_NE(show, nullptr);
    show->setChecked(true);
    EXPECT_EQ(image->text(), "http://ann:s%40cret@127.0.0.1/z");
    show->setChecked(false);
    EXPECT_EQ(ExecPressing(dialog, "ok"), 1);
  }
  EXPECT_EQ(settings_.GetCameraUrls().image, "http://ann:s%40cret@127.0.0.1/z");
  EXPECT_EQ(settings_.GetCameraUrls().transmit, "http://ann:x@127.0.0.1/c");
  WaitForSaves(1);
  settings_.SetCameraUrls({"http://127.0.0.1/a", "http://127.0.0.1/b", "http://127.0.0.1/c"});
  UrlDialog plain(&parent_, settings_, saver_);
  EXPECT_EQ(plain.findChild<QCheckBox*>("showPasswords"), nullptr);  // the dialog as it always was
}

TEST_F(DialogsTest, LineEndsAroundAUrlGoAndControlCharactersInsideAreRefused) {
  {
    UrlDialog dialog(&parent_, settings_, saver_);
    dialog.Field(UrlDialog::kImageField)->setText(" http://cam2/img\r\n");
    EXPECT_EQ(ExecPressing(dialog, "ok"), 1);
  }
  WaitForSaves(1);
  EXPECT_EQ(settings_.GetImageUrl(), "http://cam2/img");
  EXPECT_EQ(ReadFile(settings_.GetParameterPaths().parameter),
            "http://cam2/img\nhttp://127.0.0.1/b\nhttp://127.0.0.1/c\n");

  for (const QString& bad : {QString("http://a/\r\nb"), QString("http://a/\tb"), QString("http://a/") + QChar(0x7F) + "b",
                            QString("http://a/") + QChar(0x85) + "b"}) {
    const std::string before = ReadFile(settings_.GetParameterPaths().parameter);
    UrlDialog dialog(&parent_, settings_, saver_);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.Field(UrlDialog::kReceiveField)->setText(bad);
    QTest::mouseClick(dialog.findChild<QPushButton*>("ok"), Qt::LeftButton);
    // The dialog stays, says why, and nothing changed.
    EXPECT_TRUE(dialog.isVisible()) << bad.toStdString();
    auto* message = dialog.findChild<QMessageBox*>("controlCharacterMessage");
    ASSERT_NE(message, nullptr) << bad.toStdString();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(message));
    message->accept();
    EXPECT_EQ(settings_.GetReceiveUrl(), "http://127.0.0.1/b");
    EXPECT_EQ(ReadFile(settings_.GetParameterPaths().parameter), before);
    dialog.reject();
  }
}

// A save that takes its time: the dialog ends at once, the file comes later.
struct SlowDisk {
  static inline std::atomic<bool> released{false};
  static bool Write(const std::string& path, const std::string& content, std::string& error) {
    while (!released) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return DefaultParameterFileOps().write_file(path, content, error);
  }
};

TEST_F(DialogsTest, OkEndsWithoutWaitingForTheSaveAndAFailedSaveIsShown) {
  ParameterFileOps slow = DefaultParameterFileOps();
  slow.write_file = SlowDisk::Write;
  settings_.SetFileOps(slow);
  {
    UrlDialog dialog(&parent_, settings_, saver_);
    EXPECT_EQ(ExecPressing(dialog, "ok"), 1);
  }
  EXPECT_FALSE(std::filesystem::exists(settings_.GetParameterPaths().parameter));
  SlowDisk::released = true;
  WaitForSaves(1);
  EXPECT_TRUE(std::filesystem::exists(settings_.GetParameterPaths().parameter));
  settings_.SetFileOps(DefaultParameterFileOps());

  // A directory where the new file goes: the save fails, and the window says what failed.
  ASSERT_TRUE(std::filesystem::create_directory(settings_.GetParameterPaths().fresh));
  ErrorBoxes errors(&parent_);
  SettingsSaver saver(settings_, ShowSaveFailures(errors));
  {
    UrlDialog dialog(&parent_, settings_, saver);
    dialog.Field(UrlDialog::kImageField)->setText("http://127.0.0.1/new");
    EXPECT_EQ(ExecPressing(dialog, "ok"), 1);
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return errors.current() != nullptr; }, 5000));
  const QString text = errors.current()->text();
  EXPECT_TRUE(text.contains("保存できませんでした")) << text.toStdString();
  EXPECT_TRUE(text.contains("VANTOREL._PR")) << text.toStdString();
  errors.current()->accept();
  EXPECT_EQ(settings_.GetImageUrl(), "http://127.0.0.1/new");  // in force for this run
}

}  // namespace
}  // namespace vantorel
