#pragma once
// The chart's bitmap files: a standard BMP of 32 bits per pixel, uncompressed (BI_RGB), rows
// bottom-up and padded to four bytes, zero resolution fields and no colour table; the
// file header ("BM", file size, 0, offset of the rows) and the 40-byte info header, all
// little-endian.
//
// Threads: any.

#include <QByteArray>
#include <QImage>
#include <QString>

// The file's bytes for an image (converted to RGB32 first); empty for a null image.
QByteArray EncodeBmp(const QImage& image);
// Creates or replaces the file (ReplaceKeptFile). False when the image is null or the file
// cannot be written whole; an older file of that name then stays as it was.
bool WriteBmpFile(const QImage& image, const QString& path);
