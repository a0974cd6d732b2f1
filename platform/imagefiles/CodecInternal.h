#pragma once

#include <memory>

#include <QString>

#include "platform/imagefiles/ImageFileCodec.h"

namespace ImageFiles {

struct ImageReader::Impl {
    virtual ~Impl() = default;
    virtual void ReadRows(const RowSink& sink) = 0;
    CodecSettings settings;
};

namespace Codec {

std::unique_ptr<ImageReader::Impl> OpenTiff(const QString& path);
std::unique_ptr<ImageReader::Impl> OpenJpeg(const QString& path);
void WriteTiff(const QString& path, const CodecSettings& settings, const RowSource& source);
void WriteJpeg(const QString& path, const CodecSettings& settings, const RowSource& source);

// The file for writing, emptied (owner read and write only when it is new; never through a link). -1 on failure.
int CreateFileForWriting(const QString& path);
// Writes all bytes, retrying short writes; false on a failure (or an injected one).
bool WriteAll(int fd, const void* data, size_t size);
// Flushes the file to the disk and closes it; false when either fails.
bool SyncAndClose(int fd);
// Whether the injected failure fires at this write call.
bool InjectedWriteFailure();

}  // namespace Codec
}  // namespace ImageFiles
