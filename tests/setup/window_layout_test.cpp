// The window at its fixed size: every control whole, inside the window, apart
// from the others and in the order of the form, top to bottom.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPixmap>
#include <QStatusBar>

#include "setup/setup_form.h"
#include "setup_fixture.h"

namespace {

// The controls of the form in their order, top to bottom.
const char* const kControls[] = {"LblBazaTarva",
                                 "CbBaza",
                                 "LblUser",
                                 "EdUzytkownik",
                                 "LblIleMinutDoStartu",
                                 "MEdStart",
                                 "LblMinuty2",
                                 "RbDzien",
                                 "RbTydzien",
                                 "CbTydzien",
                                 "RbMiesiac",
                                 "CbMiesiac",
                                 "LblPoziomLogowania",
                                 "CbPoziomLogowania",
                                 "CbOgraniczPlikiLog",
                                 "LblIloscPlikow",
                                 "MEdIlePlikowLogu",
                                 "LblRozmiar",
                                 "MEdRozmiarPlikowLogu",
                                 "LblMB",
                                 "LblKatEksp",
                                 "EdEksport",
                                 "SBEksport",
                                 "CbZip",
                                 "Lbl7Zip",
                                 "Ed7Zip",
                                 "Sb7Zip",
                                 "LblDaneOdDnia",
                                 "DtOdDnia",
                                 "RBFTP",
                                 "RBsFTP",
                                 "RBsFTPHaslo",
                                 "LblHostFTP",
                                 "EdHostFTP",
                                 "LblUserFTP",
                                 "EdUserFTP",
                                 "LblHasloFTP",
                                 "EdHasloFTP",
                                 "LblFolderFTP",
                                 "EdFolderFTP",
                                 "LblPortFTP",
                                 "EdPortFTP",
                                 "CbDomyslnyPortFTP",
                                 "CbTrybPasywny",
                                 "CbSzyfrowanieTls",
                                 "LblHasloKlPr",
                                 "EdHasloPriv",
                                 "Label2",
                                 "EdTimeout",
                                 "CbUsunPlik",
                                 "FTPTest",
                                 "Label1",
                                 "DtOd",
                                 "LblPause",
                                 "DtDo",
                                 "BEksport",
                                 "Zapisz",
                                 "Wyjscie"};

class WindowLayoutTest : public QtSetupTest {};

TEST_F(WindowLayoutTest, EveryControlIsWholeInsideTheWindowApartAndInOrder) {
    TMySetupForm form;
    form.show();
    // Runs the pending show and layout events so that the sizes and positions read below are those
    // of the shown window.
    QApplication::processEvents();
    // ASSERT rather than EXPECT: with the wrong size, every later check about lying inside the
    // window means nothing. Equal minimum and maximum sizes mean the window cannot be resized.
    ASSERT_EQ(form.size(), QSize(TMySetupForm::kClientWidth, TMySetupForm::kClientHeight));
    EXPECT_EQ(form.minimumSize(), form.maximumSize());
    EXPECT_EQ(form.windowTitle().toStdString(), "Konfiguracja");
    const QString shot = QStringLiteral(OSTREL_BINARY_DIR "/setup-window.png");
    // Saves a picture of the window into the build directory. A failed save stops the test.
    ASSERT_TRUE(form.grab().save(shot));

    struct TPlaced {
        std::string name;
        QRect rect;
    };
    std::vector<TPlaced> placed;
    // The order of kControls matters: below, each control is compared with the one before it.
    for (const char* name : kControls) {
        auto* control = form.findChild<QWidget*>(QString::fromLatin1(name));
        ASSERT_NE(control, nullptr) << name;
        ASSERT_TRUE(control->isVisible()) << name;
        // mapTo turns the control's origin into form coordinates, so controls nested inside the
        // group box are compared in the same coordinates as the rest.
        const QRect rect(control->mapTo(&form, QPoint(0, 0)), control->size());
        EXPECT_TRUE(form.rect().contains(rect)) << name << " lies outside the window";
        // minimumSizeHint is the least size the style needs to show the control's content.
        // Anything smaller draws it clipped.
        const QSize least = control->minimumSizeHint();
        EXPECT_GE(rect.width(), least.width()) << name << " is cut off";
        EXPECT_GE(rect.height(), least.height()) << name << " is cut off";
        placed.push_back({name, rect});
    }
    // Each pair is checked once because j starts at i + 1. The 58 controls give 58·57/2 = 1653
    // overlap checks.
    for (std::size_t i = 0; i < placed.size(); ++i) {
        for (std::size_t j = i + 1; j < placed.size(); ++j) {
            EXPECT_FALSE(placed[i].rect.intersects(placed[j].rect))
                << placed[i].name << " overlaps " << placed[j].name;
        }
        if (i > 0) {
            const QRect& before = placed[i - 1].rect;
            const QRect& rect = placed[i].rect;
            // Two controls share a row when their vertical ranges overlap. E.g. the previous one
            // spans y 10..29 and this one 8..31: 8 < 29 and 10 < 31, so this one must start right
            // of the previous right edge. Otherwise it must start below the previous bottom.
            const bool sameRow = rect.top() < before.bottom() && before.top() < rect.bottom();
            EXPECT_TRUE(sameRow ? rect.left() > before.right() : rect.top() > before.bottom())
                << placed[i].name << " is not after " << placed[i - 1].name;
        }
    }
    // This control must exist but stay hidden.
    auto* interval = form.findChild<QWidget*>(QStringLiteral("MEdPrzerwy"));
    ASSERT_NE(interval, nullptr);
    EXPECT_FALSE(interval->isVisible());
    // Takes the group box that findChild returns and expects it to carry the FTP title.
    EXPECT_EQ(form.findChild<QGroupBox*>()->title().toStdString(), "Konfiguracja FTP / sFTP");
}

}  // namespace
