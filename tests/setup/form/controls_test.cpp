// The number editors' arrows and typed texts, what the controls enable, the default
// port, the answers of the folder picker, and the table of controls both windows
// show the values through.

#include <map>
#include <stdexcept>

#include "model_fixture.h"
#include "platform/seven_zip_folder.h"
#include "setup/form/setup_form_controller.h"
#include "setup/form/setup_form_controls.h"
#include "setup/form/setup_form_ids.h"

namespace {

using TValues = TSetupFormValues;

// Each row sets one editor's text, clicks that editor's arrow through a member-function pointer
// and checks the text afterwards, so one loop covers all three editors. The rows hold the start
// editor to 0..999, the size editor to 1..99999 and the count editor to 2..99999. A count below
// its range ("-1" up, "0" down) comes out empty rather than raised.
TEST_F(FormModelTest, ArrowsStepWithinTheirLimits) {
    struct TArrowCase {
        std::string TValues::*editor;
        void (TSetupFormModel::*click)(TArrow);
        const char* before;
        TArrow arrow;
        const char* after;
    };
    // The editors and their handlers are taken as member pointers once, so each row below fits on
    // one line.
    const auto start = &TValues::MEdStart;
    const auto count = &TValues::MEdIlePlikowLogu;
    const auto size = &TValues::MEdRozmiarPlikowLogu;
    const auto startClick = &TSetupFormModel::MEdStartButtonClick;
    const auto countClick = &TSetupFormModel::MEdIlePlikowLoguButtonClick;
    const auto sizeClick = &TSetupFormModel::MEdRozmiarPlikowLoguButtonClick;
    // Worked rows: "998" up gives "999", but "999" up stays "999"; "1" down gives "0", and "0"
    // down stays "0". Text that is not a number gives a fixed result: "abc" and "x" up give "2",
    // an empty start editor down gives "0", and "x" on the size editor down gives "1".
    const TArrowCase cases[] = {
        {start, startClick, "999", TArrow::Up, "999"},
        {start, startClick, "998", TArrow::Up, "999"},
        {start, startClick, "1", TArrow::Down, "0"},
        {start, startClick, "0", TArrow::Down, "0"},
        {start, startClick, "abc", TArrow::Up, "2"},
        {start, startClick, "", TArrow::Down, "0"},
        {count, countClick, "3", TArrow::Down, "2"},
        {count, countClick, "2", TArrow::Down, "2"},
        {count, countClick, "99999", TArrow::Up, "99999"},
        {count, countClick, "99998", TArrow::Up, "99999"},
        {count, countClick, "-1", TArrow::Up, ""},
        {count, countClick, "0", TArrow::Down, ""},
        {count, countClick, "x", TArrow::Up, "2"},
        {size, sizeClick, "2", TArrow::Down, "2"},
        {size, sizeClick, "1", TArrow::Down, "1"},
        {size, sizeClick, "50", TArrow::Up, "51"},
        {size, sizeClick, "99999", TArrow::Up, "99999"},
        {size, sizeClick, "x", TArrow::Down, "1"},
    };
    // One model serves every row; each row writes its own starting text first, so no row depends
    // on the one before it.
    TSetupFormModel form(view);
    for (const TArrowCase& c : cases) {
        // The text is written straight into the model's values, which the click handler reads as
        // its starting point.
        form.Values().*c.editor = c.before;
        (form.*c.click)(c.arrow);
        // The message names the starting text and the direction, so a failing row can be found in
        // the table.
        EXPECT_EQ(form.Values().*c.editor, c.after)
            << "from \"" << c.before << "\" " << (c.arrow == TArrow::Up ? "up" : "down");
    }
}

// Typed text has limits of its own, not the arrows': start raises "0" and "-5" to "1" and drops
// leading zeros ("007" gives "7"). Count raises "1" to "2", and both count and size cut "123456"
// to "99999". Text that is not a number ("abc", "-") is kept as typed.
TEST_F(FormModelTest, TypedTextIsAcceptedWithItsOwnLimits) {
    struct TTypedCase {
        std::string TValues::*editor;
        void (TSetupFormModel::*accept)(const std::string&);
        const char* typed;
        const char* after;
    };
    const auto start = &TValues::MEdStart;
    const auto count = &TValues::MEdIlePlikowLogu;
    const auto size = &TValues::MEdRozmiarPlikowLogu;
    const auto startText = &TSetupFormModel::MEdStartAcceptText;
    const auto countText = &TSetupFormModel::MEdIlePlikowLoguAcceptText;
    const auto sizeText = &TSetupFormModel::MEdRozmiarPlikowLoguAcceptText;
    const TTypedCase cases[] = {
        {start, startText, "0", "1"},
        {start, startText, "-5", "1"},
        {start, startText, "007", "7"},
        {start, startText, "abc", "abc"},
        {count, countText, "1", "2"},
        {count, countText, "999", "999"},
        {count, countText, "123456", "99999"},
        {size, sizeText, "0", "1"},
        {size, sizeText, "1", "1"},
        {size, sizeText, "2", "2"},
        {size, sizeText, "123456", "99999"},
        {size, sizeText, "-", "-"},
    };
    TSetupFormModel form(view);
    for (const TTypedCase& c : cases) {
        // Each row first resets the editor to "5", so a result such as "abc" shows that the typed
        // text replaced the old value rather than the old value surviving.
        form.Values().*c.editor = "5";
        (form.*c.accept)(c.typed);
        EXPECT_EQ(form.Values().*c.editor, c.after) << "typed \"" << c.typed << "\"";
    }
}

// Each row sets the transfer kind and the limits box, then compares the whole enabling struct at
// once, so a control enabled by mistake fails too.
TEST_F(FormModelTest, LogLimitsAndTheKeyPasswordAreEnabledByTheirChoices) {
    TSetupFormModel form(view);
    TValues& v = form.Values();
    struct TEnablingCase {
        int czySFtp;
        bool limited;
        TSetupFormEnabling enabling;
    };
    // Kind 1 alone enables the key password, kind 0 alone the TLS box, and kind 2 neither; the log
    // limits follow the limits box.
    const TEnablingCase cases[] = {
        {0, false, {.HasloKlPr = false, .SzyfrowanieTls = true, .LogLimits = false}},
        {1, true, {.HasloKlPr = true, .SzyfrowanieTls = false, .LogLimits = true}},
        {2, false, {.HasloKlPr = false, .SzyfrowanieTls = false, .LogLimits = false}},
    };
    for (const TEnablingCase& c : cases) {
        v.CzySFtp = c.czySFtp;
        v.CbOgraniczPlikiLog = c.limited;
        // The loop relies on Enabling() reflecting the values as they stand at each call; nothing
        // else runs between rows.
        EXPECT_EQ(form.Enabling(), c.enabling) << "CzySFtp " << c.czySFtp;
    }
    // Leaving the limits keeps what they hold.
    v.MEdIlePlikowLogu = "7";
    v.CbOgraniczPlikiLog = false;
    EXPECT_FALSE(form.Enabling().LogLimits);
    EXPECT_EQ(v.MEdIlePlikowLogu, "7");
}

TEST_F(FormModelTest, TheDefaultPortFollowsTheTransferKindOnlyWhenAsked) {
    TSetupFormModel form(view);
    TValues& v = form.Values();
    v.EdPortFTP = "2121";
    v.CbDomyslnyPortFTP = true;
    // With the box ticked, the click replaces the typed "2121" with the default port of kind 0,
    // which is "21".
    form.CbDomyslnyPortFTPClick();
    EXPECT_EQ(v.EdPortFTP, "21");
    // Unticking the box leaves the port as it is.
    v.CbDomyslnyPortFTP = false;
    form.CbDomyslnyPortFTPClick();
    EXPECT_EQ(v.EdPortFTP, "21");

    v.CbDomyslnyPortFTP = true;
    // Kinds 1 and 2 both take "22" and kind 0 takes "21"; UpdateTransferControls applies the same
    // rule as the box's click whenever the kind changes.
    for (const auto& [kind, port] : {std::pair{1, "22"}, {2, "22"}, {0, "21"}}) {
        v.CzySFtp = kind;
        form.UpdateTransferControls();
        EXPECT_EQ(v.EdPortFTP, port) << "CzySFtp " << kind;
    }
    // Without the box the port is left as typed.
    v.CbDomyslnyPortFTP = false;
    v.EdPortFTP = "990";
    v.CzySFtp = 1;
    form.UpdateTransferControls();
    EXPECT_EQ(v.EdPortFTP, "990");

    // Loading applies the rule to the stored kind.
    WriteConfig({"CzySFtp=2", "FtpPort=2222"});
    // The stored "2222" comes through rather than kind 2's "22".
    EXPECT_EQ(Show()->Values().EdPortFTP, "2222");
}

TEST_F(FormModelTest, FolderChoicesFillTheirFieldOnOkOnly) {
    // Only the archiver folder gets the program file, so the export folder can serve later as a
    // folder without it.
    MakeFolder(PathOf("eksport"));
    MakeFolder(PathOf("7zip"));
    // The program the check looks for: 7z, on Windows 7z.exe.
    WriteFile(PathOf(std::string("7zip/") + kSevenZipProgramName), "");
    TSetupFormModel form(view);
    TValues& v = form.Values();
    v.EdEksport = "stary";
    // std::nullopt is what the picker gives when cancelled; the field keeps its old text.
    form.SBEksportChosen(std::nullopt);
    EXPECT_EQ(v.EdEksport, "stary");
    form.SBEksportChosen(PathOf("eksport"));
    EXPECT_EQ(v.EdEksport, PathOf("eksport"));

    // Cancelling leaves the archiver field empty, as it was.
    form.Sb7ZipChosen(std::nullopt);
    EXPECT_EQ(v.Ed7Zip, "");
    form.Sb7ZipChosen(PathOf("7zip"));
    EXPECT_EQ(v.Ed7Zip, PathOf("7zip"));
    // No box is shown for the cancellation or for a folder that holds the program.
    EXPECT_TRUE(boxes.empty());
    // A folder without the program is taken all the same, with a warning.
    form.Sb7ZipChosen(PathOf("eksport"));
    EXPECT_EQ(v.Ed7Zip, PathOf("eksport"));
    // The warning's text, title and number are compared exactly, and it is the only box raised
    // across all the choices.
    EXPECT_EQ(boxes, (std::vector<TShownBox>{
                         {"We wskazanym katalogu nie znaleziono pliku 7z. Proszę wskazać poprawny "
                          "katalog.",
                          "Brak pliku", 48}}));
}

}  // namespace

namespace {

// Controls as a window would hold them, by name; notes which ones were set.
class TFakeControls : public TFormControlAccess {
public:
    // A control that was never set reads as the value type's default: empty text, false, or a
    // default-built date.
    std::string Text(const TFormControl& c) const override { return Get(texts, c); }
    void SetText(const TFormControl& c, const std::string& text) override { Set(texts, c, text); }
    bool Checked(const TFormControl& c) const override { return Get(checks, c); }
    void SetChecked(const TFormControl& c, bool on) override { Set(checks, c, on); }
    // An unset index reads as -1, the value the form holds for no item chosen, rather than 0.
    int Index(const TFormControl& c) const override { return Get(indexes, c, -1); }
    void SetIndex(const TFormControl& c, int index) override { Set(indexes, c, index); }
    // Item lists are stored but not added to `set`, so the "sets nothing" check counts only texts,
    // checks, indexes and dates.
    void SetItems(const TFormControl& c, const std::vector<std::string>& list) override {
        items[c.Name] = list;
    }
    TDateTime Date(const TFormControl& c) const override { return Get(dates, c); }
    void SetDate(const TFormControl& c, TDateTime day) override { Set(dates, c, day); }
    // Controls without a name, such as the Win32 arrow controls, are keyed by their numeric Id as
    // decimal text; enabling is not added to `set` either.
    void SetEnabled(const TEnabledControl& c, bool on) override {
        enabled[c.Name != nullptr ? c.Name : std::to_string(c.Id)] = on;
    }

    std::map<std::string, std::string> texts;
    std::map<std::string, bool> checks;
    std::map<std::string, int> indexes;
    std::map<std::string, TDateTime> dates;
    std::map<std::string, std::vector<std::string>> items;
    std::map<std::string, bool> enabled;
    // The names written through Set, in call order and with repeats; tests clear it and expect it
    // to stay empty.
    std::vector<std::string> set;

private:
    template <typename T>
    T Get(const std::map<std::string, T>& values, const TFormControl& c, T none = T()) const {
        const auto found = values.find(c.Name);
        return found == values.end() ? none : found->second;
    }
    template <typename T>
    void Set(std::map<std::string, T>& values, const TFormControl& c, const T& value) {
        // Every write is recorded, even one that repeats the value the control already holds, so
        // an empty `set` can only mean the caller skipped the writes.
        values[c.Name] = value;
        set.push_back(c.Name);
    }
};

}  // namespace

// Every field the window shows goes out to its control and comes back unchanged;
// a field missing from the table, or shown by the wrong control, breaks the round trip.
TEST(FormControlsTest, EveryFieldMakesTheRoundTripThroughItsControl) {
    // Every field is given a value, so a field missing from the control table would come back with
    // a fresh object's value and fail the final comparison.
    TSetupFormValues shown;
    shown.CbBazaItems = {"Sklep", "Magazyn"};
    shown.CbBaza = 1;
    shown.EdUzytkownik = "jan";
    shown.EdHasloUzytkownika = "tajne";
    shown.MEdStart = "5";
    shown.MEdPrzerwy = "30";
    shown.CzestoscWysylki = 2;
    shown.CbTydzien = 3;
    shown.CbMiesiac = 14;
    shown.CbPoziomLogowania = 2;
    shown.CbOgraniczPlikiLog = true;
    shown.MEdIlePlikowLogu = "7";
    shown.MEdRozmiarPlikowLogu = "8";
    shown.EdEksport = "C:/eksport";
    shown.CbZip = true;
    shown.Ed7Zip = "C:/7zip";
    shown.DtOdDnia = TdtTools::EncodeDate(2024, 1, 2);
    shown.CzySFtp = 1;
    shown.EdHostFTP = "ftp.example";
    shown.EdUserFTP = "ftpuser";
    shown.EdHasloFTP = "ftphaslo";
    shown.EdFolderFTP = "/in/";
    shown.EdPortFTP = "2121";
    shown.CbDomyslnyPortFTP = true;
    shown.CbTrybPasywny = true;
    shown.CbSzyfrowanieTls = true;
    shown.EdHasloPriv = "klucz";
    shown.EdTimeout = "5000";
    shown.CbUsunPlik = true;
    shown.DtOd = TdtTools::EncodeDate(2024, 2, 3);
    shown.DtDo = TdtTools::EncodeDate(2024, 2, 4);
    TFakeControls controls;
    ShowFormValues(shown, controls);
    // Showing also fills the database combo's list with the items.
    EXPECT_EQ(controls.items["CbBaza"], shown.CbBazaItems);
    TSetupFormValues taken;
    // The fake cannot read a list back, so the items are copied by hand; only the chosen index
    // travels back through the controls.
    taken.CbBazaItems = shown.CbBazaItems;
    TakeFormValues(taken, controls);
    // The comparison covers the whole struct, so any field that is lost or routed through the
    // wrong control fails here.
    EXPECT_EQ(taken, shown);

    // Showing the same values again sets nothing.
    controls.set.clear();
    ShowFormValues(shown, controls);
    // Because Set records every write, an empty list means ShowFormValues compared each control
    // with its value and wrote none of them.
    EXPECT_TRUE(controls.set.empty());
}

// A stored number no radio button stands for shows the first button of its group,
// and a group without a checked button reads as that first button.
TEST(FormControlsTest, RadioGroupsFallBackToTheirFirstButton) {
    TSetupFormValues values;
    // The values 7 and -1 match no button in their groups.
    values.CzestoscWysylki = 7;
    values.CzySFtp = -1;
    TFakeControls controls;
    ShowFormValues(values, controls);
    EXPECT_TRUE(controls.checks["RbDzien"]);
    EXPECT_FALSE(controls.checks["RbTydzien"] || controls.checks["RbMiesiac"]);
    // In the transfer group, the first button stands for kind 0.
    EXPECT_TRUE(controls.checks["RBFTP"]);

    controls.checks["RbDzien"] = false;
    controls.checks["RBFTP"] = false;
    // With both first buttons unchecked, no button in either group is checked, so reading falls
    // back to 0.
    TakeFormValues(values, controls);
    EXPECT_EQ(values.CzestoscWysylki, 0);
    EXPECT_EQ(values.CzySFtp, 0);
}

// Key login enables its password; limited logs enable the limits, and on Win32 the
// limits' arrows too, which are controls of their own there.
TEST(FormControlsTest, EnablingReachesEveryControlItNames) {
    TFakeControls controls;
    TSetupFormEnabling enabling;
    enabling.HasloKlPr = true;
    enabling.SzyfrowanieTls = false;
    enabling.LogLimits = true;
    ShowFormEnabling(enabling, controls);
    // The arrow controls are expected under their Ids as text, matching SetEnabled's fallback.
    // Comparing the whole map also shows that no other control is touched, and that the TLS box is
    // set to false.
    const std::map<std::string, bool> expected = {
        {"EdHasloPriv", true},
        {"LblHasloKlPr", true},
        {"CbSzyfrowanieTls", false},
        {"MEdIlePlikowLogu", true},
        {std::to_string(IDC_MED_ILE_PLIKOW_LOGU_ARROWS), true},
        {"MEdRozmiarPlikowLogu", true},
        {std::to_string(IDC_MED_ROZMIAR_PLIKOW_LOGU_ARROWS), true},
        {"LblIloscPlikow", true},
        {"LblRozmiar", true},
        {"LblMB", true},
    };
    EXPECT_EQ(controls.enabled, expected);
}

// The controller hands the controls to the model, runs the action and shows its
// outcome, even when it fails half way; an action asked for during another is not run.
TEST_F(FormModelTest, TheControllerRunsOneActionAtATimeAndShowsItsOutcome) {
    TSetupFormModel form(view);
    TFakeControls controls;
    TSetupFormController controller(form, view, controls);
    // Handle takes the controls into the model before the action runs: "ftp" is read, the action
    // appends ".example", and the result is shown back.
    controls.texts["EdHostFTP"] = "ftp";

    bool nestedRan = true;
    // The nested call returns false without running its action, while the outer call returns true.
    EXPECT_TRUE(controller.Handle([&] {
        form.Values().EdHostFTP += ".example";
        nestedRan = controller.Handle([] {});
    }));
    EXPECT_FALSE(nestedRan);
    EXPECT_EQ(controls.texts["EdHostFTP"], "ftp.example");
    // Handling() is false again once the action ends, and it is also false after a throw.
    EXPECT_FALSE(controller.Handling());

    // The action throws after making a change: Handle still returns true, the change reaches the
    // control, and the exception's text is shown in one box titled "error".
    EXPECT_TRUE(controller.Handle([&] {
        form.Values().CbZip = true;
        throw std::runtime_error("Nie można otworzyć okna wyboru katalogu");
    }));
    EXPECT_TRUE(controls.checks["CbZip"]);
    EXPECT_EQ(boxes,
              (std::vector<TShownBox>{{"Nie można otworzyć okna wyboru katalogu", "error", 16}}));
    EXPECT_FALSE(controller.Handling());
}
