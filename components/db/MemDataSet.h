// A data set filled by hand, for views and tests that need no database.
#pragma once

#include "db/DataSet.h"

class TMemDataSet : public TDataSet {
public:
    // Replaces the fields and records and opens the data set at its first
    // record; a record shorter than the fields is padded with NULL.
    void Open(std::vector<TFieldDef> campos, std::vector<std::vector<TValor>> filas) {
        Llenar(std::move(campos), std::move(filas));
    }
};
