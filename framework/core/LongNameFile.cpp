#include "framework/core/LongNameFile.h"

#include <stdexcept>

CLongNameFile::~CLongNameFile() = default;

void CLongNameFile::SetFilePath(const QString& name)
{
    if (name.isNull())
        throw std::invalid_argument("CLongNameFile::SetFilePath: null name");
    setPath(name);
}

bool CLongNameFile::Open(const QString& name, unsigned flags)
{
    return open(name, flags);
}
