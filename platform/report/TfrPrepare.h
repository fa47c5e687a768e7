#pragma once

#include "platform/report/TfrPreparedReport.h"
#include "platform/report/TfrTemplate.h"

class TClientDataSet;

// Lays a template out over a dataset's rows, in two passes: the first counts the pages so
// that the second can fill [TOTALPAGES]. `dataSet` nullptr (or closed) prints the master
// data bands once. The dataset is read in its current order without moving its cursor.
// Throws Exception for a text naming an unknown field.
TfrPreparedReport PrepareReport(const TfrTemplate &report, const TClientDataSet *dataSet);

// What PrepareReport refuses before it lays out a row: a text naming an unknown field, a
// malformed expression, a group footer without its header. Throws Exception.
void CheckReport(const TfrTemplate &report, const TClientDataSet *dataSet);
