#pragma once

#include "Options.h"

class TForm1;

// The modules page (page 3): module marks, user counts and live monthly prices, and its Next.

// The rows of Sel that are checked.
ModuleMarks CheckedModules(const TForm1& form);
// Sets the marks of Sel with the form's SelClickCheck detached; applies no rule.
void SetModuleMarks(TForm1& form, const ModuleMarks& marks);

// Recomputes UserMonthlyCost, POSUserMonthlyCost and MonthlyCharge from the marks and the counts.
void UpdatePrices(TForm1& form);
// Sets the marks from SYSOPTIONS of the table's current record; nothing is recomputed.
void LoadModuleChecks(TForm1& form);

// Sel's check handler: the module dependencies, the prices, the Next button.
void SelClickCheck(TForm1& form);
// The count boxes' change handlers: a negative count becomes 0, then the prices and the Next button.
void UserCountChangeValue(TForm1& form);
void POSUserCountChangeValue(TForm1& form);

// Next on the modules page: the options mask, the point-of-sale client's registry value, the record's
// choice (paused when it changed), the final monthly-charge text of the offer page, then that page.
void ModulesPageNext(TForm1& form);

// A new database renamed after its Next: the point-of-sale client's registry value, written then
// for `from`, is written for `to` and removed under `from`. Nothing without point-of-sale users.
void MoveCashRegisterValue(const TForm1& form, const QString& from, const QString& to);
