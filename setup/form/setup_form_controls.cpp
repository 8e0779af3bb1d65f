/*
 * Holds one table of value controls and one of controls to enable, each row tying a name and id to
 * a field. Walking these tables copies data between the form's values and a window. ShowFormValues
 * and ShowFormEnabling push the values and the enabling through TFormControlAccess, and
 * TakeFormValues reads the window back. Field is a variant of member pointers, and each row's Kind
 * decides which alternative std::get reads, so the two must agree or std::get throws. Radio
 * buttons of one group share one int field, each button carrying its own value.
 */
#include "setup/form/setup_form_controls.h"

#include <algorithm>

#include "setup/form/setup_form_ids.h"

namespace {

using V = TSetupFormValues;
using E = TSetupFormEnabling;

// These row builders set Kind to match the member pointer's type, keeping Kind and the variant
// alternative in step. Rows other than Radio and List keep RadioValue 0 and Items nullptr.
constexpr TFormControl Text(const char* name, int id, std::string V::*field) {
    return {name, id, TControlKind::Text, field};
}
constexpr TFormControl Check(const char* name, int id, bool V::*field) {
    return {name, id, TControlKind::Check, field};
}
// Items stays nullptr for lists whose items the window fills itself. In the table only CbBaza
// passes its item field.
constexpr TFormControl List(const char* name, int id, int V::*field,
                            std::vector<std::string> V::*items = nullptr) {
    return {name, id, TControlKind::List, field, 0, items};
}
constexpr TFormControl Radio(const char* name, int id, int V::*field, int value) {
    return {name, id, TControlKind::Radio, field, value};
}
constexpr TFormControl Date(const char* name, int id, TDateTime V::*field) {
    return {name, id, TControlKind::Date, field};
}

// Order matters for radio groups in TakeFormValues. The 0 button of each group is read before its
// siblings, so a checked later sibling overwrites the 0 that an unchecked first button wrote.
const TFormControl kControls[] = {
    List("CbBaza", IDC_CB_BAZA, &V::CbBaza, &V::CbBazaItems),
    Text("EdUzytkownik", IDC_ED_UZYTKOWNIK, &V::EdUzytkownik),
    Text("EdHasloUzytkownika", IDC_ED_HASLO_UZYTKOWNIKA, &V::EdHasloUzytkownika),
    Text("MEdStart", IDC_MED_START, &V::MEdStart),
    Text("MEdPrzerwy", IDC_MED_PRZERWY, &V::MEdPrzerwy),
    Radio("RbDzien", IDC_RB_DZIEN, &V::CzestoscWysylki, 0),
    Radio("RbTydzien", IDC_RB_TYDZIEN, &V::CzestoscWysylki, 1),
    Radio("RbMiesiac", IDC_RB_MIESIAC, &V::CzestoscWysylki, 2),
    List("CbTydzien", IDC_CB_TYDZIEN, &V::CbTydzien),
    List("CbMiesiac", IDC_CB_MIESIAC, &V::CbMiesiac),
    List("CbPoziomLogowania", IDC_CB_POZIOM_LOGOWANIA, &V::CbPoziomLogowania),
    Check("CbOgraniczPlikiLog", IDC_CB_OGRANICZ_PLIKI_LOG, &V::CbOgraniczPlikiLog),
    Text("MEdIlePlikowLogu", IDC_MED_ILE_PLIKOW_LOGU, &V::MEdIlePlikowLogu),
    Text("MEdRozmiarPlikowLogu", IDC_MED_ROZMIAR_PLIKOW_LOGU, &V::MEdRozmiarPlikowLogu),
    Text("EdEksport", IDC_ED_EKSPORT, &V::EdEksport),
    Check("CbZip", IDC_CB_ZIP, &V::CbZip),
    Text("Ed7Zip", IDC_ED_7ZIP, &V::Ed7Zip),
    Date("DtOdDnia", IDC_DT_OD_DNIA, &V::DtOdDnia),
    Radio("RBFTP", IDC_RB_FTP, &V::CzySFtp, 0),
    Radio("RBsFTP", IDC_RB_SFTP, &V::CzySFtp, 1),
    Radio("RBsFTPHaslo", IDC_RB_SFTP_HASLO, &V::CzySFtp, 2),
    Text("EdHostFTP", IDC_ED_HOST_FTP, &V::EdHostFTP),
    Text("EdUserFTP", IDC_ED_USER_FTP, &V::EdUserFTP),
    Text("EdHasloFTP", IDC_ED_HASLO_FTP, &V::EdHasloFTP),
    Text("EdFolderFTP", IDC_ED_FOLDER_FTP, &V::EdFolderFTP),
    Text("EdPortFTP", IDC_ED_PORT_FTP, &V::EdPortFTP),
    Check("CbDomyslnyPortFTP", IDC_CB_DOMYSLNY_PORT_FTP, &V::CbDomyslnyPortFTP),
    Check("CbTrybPasywny", IDC_CB_TRYB_PASYWNY, &V::CbTrybPasywny),
    Check("CbSzyfrowanieTls", IDC_CB_SZYFROWANIE_TLS, &V::CbSzyfrowanieTls),
    Text("EdHasloPriv", IDC_ED_HASLO_PRIV, &V::EdHasloPriv),
    Text("EdTimeout", IDC_ED_TIMEOUT, &V::EdTimeout),
    Check("CbUsunPlik", IDC_CB_USUN_PLIK, &V::CbUsunPlik),
    Date("DtOd", IDC_DT_OD, &V::DtOd),
    Date("DtDo", IDC_DT_DO, &V::DtDo),
};

// Several rows may share one flag; for example, seven rows follow LogLimits. Rows with a nullptr
// Name can only be reached by id.
const TEnabledControl kEnabled[] = {
    {"EdHasloPriv", IDC_ED_HASLO_PRIV, &E::HasloKlPr},
    {"LblHasloKlPr", IDC_LBL_HASLO_KL_PR, &E::HasloKlPr},
    {"CbSzyfrowanieTls", IDC_CB_SZYFROWANIE_TLS, &E::SzyfrowanieTls},
    {"MEdIlePlikowLogu", IDC_MED_ILE_PLIKOW_LOGU, &E::LogLimits},
    {nullptr, IDC_MED_ILE_PLIKOW_LOGU_ARROWS, &E::LogLimits},
    {"MEdRozmiarPlikowLogu", IDC_MED_ROZMIAR_PLIKOW_LOGU, &E::LogLimits},
    {nullptr, IDC_MED_ROZMIAR_PLIKOW_LOGU_ARROWS, &E::LogLimits},
    {"LblIloscPlikow", IDC_LBL_ILOSC_PLIKOW, &E::LogLimits},
    {"LblRozmiar", IDC_LBL_ROZMIAR, &E::LogLimits},
    {"LblMB", IDC_LBL_MB, &E::LogLimits},
};

// Whether a radio button of the field's group stands for the value.
bool GroupHasButtonFor(int V::*field, int value) {
    // Scans the whole table, not just the neighbouring rows. Equal member pointers are what
    // identify buttons of one group.
    return std::ranges::any_of(kControls, [field, value](const TFormControl& control) {
        return control.Kind == TControlKind::Radio && std::get<int V::*>(control.Field) == field &&
               control.RadioValue == value;
    });
}

// Each branch reads the control first and sets it only when it differs from the field, so
// unchanged controls get no set call.
void ShowOne(const TFormControl& c, const V& v, TFormControlAccess& controls) {
    switch (c.Kind) {
        case TControlKind::Text: {
            const std::string& text = v.*std::get<std::string V::*>(c.Field);
            if (controls.Text(c) != text) {
                controls.SetText(c, text);
            }
            break;
        }
        case TControlKind::Check: {
            const bool checked = v.*std::get<bool V::*>(c.Field);
            if (controls.Checked(c) != checked) {
                controls.SetChecked(c, checked);
            }
            break;
        }
        case TControlKind::List: {
            // Items go in before the index, so the index is applied to the list it refers to.
            if (c.Items != nullptr) {
                controls.SetItems(c, v.*c.Items);
            }
            const int index = v.*std::get<int V::*>(c.Field);
            if (controls.Index(c) != index) {
                controls.SetIndex(c, index);
            }
            break;
        }
        case TControlKind::Radio: {
            const auto field = std::get<int V::*>(c.Field);
            const int value = v.*field;
            // A value that no button stands for checks the 0 button. For example, CzySFtp 7 shows
            // RBFTP checked and the other two unchecked, and TakeOne then reads that back as 0.
            const bool checked =
                value == c.RadioValue || (c.RadioValue == 0 && !GroupHasButtonFor(field, value));
            if (controls.Checked(c) != checked) {
                controls.SetChecked(c, checked);
            }
            break;
        }
        case TControlKind::Date: {
            const TDateTime day = v.*std::get<TDateTime V::*>(c.Field);
            // Compares the picker with the day part of the field only, so a time of day in the
            // field alone never causes a set.
            if (controls.Date(c) != TdtTools::Date(day)) {
                controls.SetDate(c, day);
            }
            break;
        }
    }
}

// Overwrites every mapped field from the window. Fields with no row, such as CbBazaItems, keep
// their value.
void TakeOne(const TFormControl& c, V& v, const TFormControlAccess& controls) {
    switch (c.Kind) {
        case TControlKind::Text:
            v.*std::get<std::string V::*>(c.Field) = controls.Text(c);
            break;
        case TControlKind::Check:
            v.*std::get<bool V::*>(c.Field) = controls.Checked(c);
            break;
        case TControlKind::List:
            v.*std::get<int V::*>(c.Field) = controls.Index(c);
            break;
        case TControlKind::Radio:
            // The button of 0 comes first: no button checked reads as 0.
            if (controls.Checked(c)) {
                v.*std::get<int V::*>(c.Field) = c.RadioValue;
            } else if (c.RadioValue == 0) {
                v.*std::get<int V::*>(c.Field) = 0;
            }
            break;
        case TControlKind::Date:
            v.*std::get<TDateTime V::*>(c.Field) = controls.Date(c);
            break;
    }
}

}  // namespace

// The span views the static table, so it stays valid for as long as the program runs.
std::span<const TFormControl> FormControls() {
    return kControls;
}

std::span<const TEnabledControl> EnabledControls() {
    return kEnabled;
}

// Rows go in table order, and each radio button is compared against the same shared field value on
// its own.
void ShowFormValues(const TSetupFormValues& values, TFormControlAccess& controls) {
    for (const TFormControl& control : kControls) {
        ShowOne(control, values, controls);
    }
}

void TakeFormValues(TSetupFormValues& values, const TFormControlAccess& controls) {
    for (const TFormControl& control : kControls) {
        TakeOne(control, values, controls);
    }
}

// Sets every row's enabled state unconditionally, unlike ShowFormValues, which sets only the
// values that differ.
void ShowFormEnabling(const TSetupFormEnabling& enabling, TFormControlAccess& controls) {
    for (const TEnabledControl& control : kEnabled) {
        controls.SetEnabled(control, enabling.*control.By);
    }
}
