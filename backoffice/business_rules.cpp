/*
 * Pricing arithmetic on TScaledNumber. Each function passes its factors and divisors as two lists
 * to RoundedQuotient with 2 as the last argument, and discounts are applied as 100 minus the
 * percent.
 */
#include "backoffice/business.h"

double EffectiveQuantity(double quantity, double conversion) {
    return quantity * conversion;
}

TScaledNumber NetPriceAfterDiscount(TScaledNumber netPrice, TScaledNumber discountPercent,
                                    TScaledNumber conversion) {
    const TScaledNumber afterDiscount = TScaledNumber(100) - discountPercent;
    // A zero Przelicznik leaves the conversion out of the divisors, so the price is divided by 100
    // alone and never by zero.
    if (conversion.IsZero()) {
        return RoundedQuotient({netPrice, afterDiscount}, {100}, 2);
    }
    return RoundedQuotient({netPrice, afterDiscount}, {100, conversion}, 2);
}

TScaledNumber NetValue(TScaledNumber quantity, TScaledNumber netPrice,
                       TScaledNumber discountPercent) {
    return RoundedQuotient({quantity, netPrice, TScaledNumber(100) - discountPercent}, {100}, 2);
}

TScaledNumber TaxOfNet(TScaledNumber net, std::int16_t rate) {
    // A zero or negative rate gives a default TScaledNumber as the tax.
    if (rate <= 0) {
        return {};
    }
    // The divisor is 10000, so net 100.00 at rate 2300 gives 23.00.
    return RoundedQuotient({net, rate}, {10000}, 2);
}

TScaledNumber NettoDoBrutto(std::int16_t rate, TScaledNumber net) {
    if (rate <= 0) {
        return RoundedQuotient({net}, {}, 2);
    }
    return RoundedQuotient({net, 10000 + rate}, {10000}, 2);
}
