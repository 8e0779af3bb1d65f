// "Wykonaj eksport" in the Qt window: the picked days reach the model and the
// export runs behind the busy dialog.

#include <QApplication>
#include <QDateEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <filesystem>

#include "form_fixture.h"
#include "tools/backoffice_generator.h"

namespace {

namespace fs = std::filesystem;

TEST_F(SetupFormTest, ExportButtonRunsThePickedDaysBehindTheBusyDialog) {
    TGeneratorOptions options;
    options.output = PathOf("sklep.db");
    options.startDate = "2024-03-10";
    options.days = 3;
    options.receiptsPerDay = 2;
    options.itemsPerReceipt = 1;
    options.documentsPerDay = 1;
    options.registers = 1;
    options.warehouses = 1;
    options.goods = 5;
    GenerateBackOffice(options);
    // A data source name holds 32 characters at most.
    std::string dsn = "ostrel_" + fs::path(Folder()).filename().string();
    std::replace(dsn.begin(), dsn.end(), '.', '_');
    WriteOdbcDataSource(TBackOfficeDb::RegisterOdbcIni(), dsn, options.output);
    MakeFolder(PathOf("eksport"));
    WriteConfig({"NazwaPolaczenia=" + dsn, "Uzytkownik=test", "KatalogEksp=" + PathOf("eksport"),
                 "Archiwizacja=0"});
    auto form = Show();
    form->DtOd->setDate(QDate(2024, 3, 11));
    form->DtDo->setDate(QDate(2024, 3, 11));
    bool busyShown = false;
    // The busy dialog is the modal window while the export runs.
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&busyShown] {
        if (auto* modal = QApplication::activeModalWidget();
            modal != nullptr && modal->objectName() == QStringLiteral("BusyDialog")) {
            busyShown = true;
        }
    });
    probe.start(0);
    Answer(6);
    form->BEksport->click();
    EXPECT_TRUE(busyShown);
    EXPECT_EQ(boxes.back(), (TShownBox{"Eksport zakończony", "Informacja", 64}));
    EXPECT_NE(ReadFile(LogPath()).find(
                  "|INFO   |Rozpoczynam eksport za okres: 2024-03-11 - 2024-03-11\r\n"),
              std::string::npos);
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(PathOf("eksport"))) {
        ++files;
    }
    EXPECT_EQ(files, 2u);
}

}  // namespace
