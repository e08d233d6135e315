#pragma once
// The directories' suites: a suite database of its own and the program's database object on
// it, connected as the owner; the boxes shown are recorded.

#include "DataSet.h"
#include "IniFile.h"
#include "ProgramDatabase.h"
#include "QtPrinters.h"
#include "TestText.h"

using DirectoryTest = testdb::ProgramDatabaseTest;
