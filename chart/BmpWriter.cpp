#include "chart/BmpWriter.h"

#include "framework/core/KeptFile.h"

#include <cstdint>
#include <cstring>

namespace {

void Put16(QByteArray& out, std::uint16_t v)
{
    out.append(char(v & 0xFF));
    out.append(char(v >> 8));
}

void Put32(QByteArray& out, std::uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        out.append(char((v >> (8 * k)) & 0xFF));
}

}   // namespace

QByteArray EncodeBmp(const QImage& source)
{
    if (source.isNull())
        return QByteArray();
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    const std::uint32_t width = std::uint32_t(image.width());
    const std::uint32_t height = std::uint32_t(image.height());
    const std::uint32_t rowBytes = width * 4;   // already a multiple of 4
    const std::uint32_t imageSize = rowBytes * height;
    const std::uint32_t offset = 14 + 40;
    QByteArray out;
    out.reserve(qsizetype(offset + imageSize));
    out.append("BM", 2);
    Put32(out, offset + imageSize);
    Put32(out, 0);
    Put32(out, offset);
    Put32(out, 40);
    Put32(out, width);
    Put32(out, height);   // positive: bottom-up rows
    Put16(out, 1);
    Put16(out, 32);
    Put32(out, 0);        // BI_RGB
    Put32(out, imageSize);
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 0);
    for (int y = int(height) - 1; y >= 0; --y) {
        const uchar* row = image.constScanLine(y);
        // RGB32 is 0xffRRGGBB per pixel: on little-endian machines the bytes are B, G, R, A,
        // the order of a 32-bit BMP row.
        out.append(reinterpret_cast<const char*>(row), qsizetype(rowBytes));
    }
    return out;
}

bool WriteBmpFile(const QImage& image, const QString& path)
{
    const QByteArray bytes = EncodeBmp(image);
    if (bytes.isEmpty())
        return false;
    // A picture that cannot be written whole leaves an older file of that name as it was.
    return ReplaceKeptFile(path, bytes);
}
