#include "backoffice/business.h"
#include "platform/float_tools.h"

double EffectiveQuantity(double quantity, double conversion) {
    return quantity * conversion;
}

double NetPriceAfterDiscount(double netPrice, double discountPercent, double conversion) {
    const double perEnteredUnit = netPrice * (100.0 - discountPercent) / 100.0;
    return TfTools::Round(conversion != 0 ? perEnteredUnit / conversion : perEnteredUnit, 2);
}

double NetValue(double quantity, double netPrice, double discountPercent) {
    return TfTools::Round(quantity * netPrice * (100.0 - discountPercent) / 100.0, 2);
}

double TaxOfNet(double net, std::int16_t rate) {
    if (rate <= 0) {
        return 0.0;
    }
    return TfTools::Round(net * rate / 10000.0, 2);
}

double NettoDoBrutto(std::int16_t rate, double net) {
    if (rate <= 0) {
        return TfTools::Round(net, 2);
    }
    return TfTools::Round(net * (10000.0 + rate) / 10000.0, 2);
}
