#pragma once
// What the receipt lines take from the shop's catalogue, read once per pass and looked up
// per item: register numbers by KasaId; per product its code, name, group, unit and type.
// Only the catalogue is held, never a period's receipts.

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

class TTarvaBazaDanych;

class TExportCatalogue {
public:
    struct TProduct {
        std::int64_t TowId = 0;
        std::string_view Kod;
        std::string_view Nazwa;
        std::string_view NazwaAsort;
        std::string_view NazwaJedn;
        const std::string* ProductType = nullptr;
        // A value of the product's row that could not be read: raised when an item needs it.
        std::exception_ptr Failure;
    };

    struct TRegister {
        std::int64_t KasaId = 0;
        bool HasNumber = false;
        std::int64_t Numer = 0;
        std::exception_ptr Failure;
    };

    TExportCatalogue() = default;
    // Products refer to the catalogue's own texts.
    TExportCatalogue(const TExportCatalogue&) = delete;
    TExportCatalogue& operator=(const TExportCatalogue&) = delete;

    // Reads Kasa, Asort, JM and Towar, and whether PozPar has its own Kod column. Where an
    // id repeats, its first row counts (as "top 1" takes one).
    void Load(TTarvaBazaDanych& database);
    bool Loaded() const { return loaded_; }

    // Whether receipt items carry their own code (PozPar.Kod).
    bool ItemCodes() const { return itemCodes_; }
    // nullptr when no register has that id.
    const TRegister* Register(std::int64_t kasaId) const;
    // nullptr when no product has that id.
    const TProduct* Product(std::int64_t towId) const;

private:
    bool loaded_ = false;
    bool itemCodes_ = false;
    std::vector<TRegister> registers_;
    std::vector<TProduct> products_;
    // Ids in a range not much wider than their number (as ids usually are) are looked up
    // directly: position + 1 of the product of id denseFirst_ + i, 0 for none.
    std::int64_t denseFirst_ = 0;
    std::vector<std::uint32_t> dense_;
    // The texts the products refer to; never resized once products refer to it.
    std::string texts_;
    std::vector<std::string> groupNames_;
    std::vector<std::string> unitNames_;
};
