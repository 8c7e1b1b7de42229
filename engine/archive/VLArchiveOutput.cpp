/*
 * Writes a container file through one descriptor, gathering small appends in a buffer of up to
 * pieceSize bytes and passing larger ones straight to the file, while m_offset counts every byte
 * handed in whether or not it reached the disk. The first failed write is logged and kept in
 * m_writeError. Later writes are then skipped but still counted, so finish() or endSection() can
 * report the failure. Sections pass through a VLSectionEncoder whose output is copied into the
 * stream and cleared after each call. create() comes first, and finish() or discard() ends the
 * file, deleting it when it failed or was dropped.
 */
#include "engine/archive/VLArchiveOutput.h"

#include "platform/core/Log.h"
#include "platform/core/TestHook.h"

#include <cerrno>

namespace {

// One hook for the whole process: setWriteHook replaces it for every VLArchiveOutput at once.
constinit platform::TestHook<VLArchiveOutput::WriteHook> writeHook;

} // namespace

void VLArchiveOutput::setWriteHook(WriteHook hook)
{
    writeHook.set(std::move(hook));
}

void VLArchiveOutput::beforeWrite(quint64 offset) const
{
    // The hook is fetched on each write and given m_offset as it stands at that call.
    if (const auto hook = writeHook.get())
        (*hook)(m_path, offset);
}

bool VLArchiveOutput::create(const QString &path)
{
    m_path = path;
    m_file = platform::PosixFile::createForWriting(path, 0600);
    if (!m_file.isOpen())
        return false;
    // Offset and error are reset only once the file opened; a failed create leaves them as they
    // were.
    m_offset = 0;
    m_writeError = 0;
    // The buffer gets its full piece size up front, so gathering small sections does not
    // reallocate.
    m_pending.reserve(pieceSize);
    return true;
}

void VLArchiveOutput::write(const void *data, std::size_t size)
{
    if (size == 0)
        return;
    // Small sections are gathered and written in large pieces: on a tree of small files one
    // system call per section would cost more than making the section.
    if (m_pending.size() + size > pieceSize)
        flush();
    // A payload of at least one piece goes straight to the file after the pending bytes, which
    // keeps their order: with 100 KB pending and 600 KB arriving, the 100 KB is flushed and the
    // 600 KB written in one call. With 400 KB pending and 200 KB arriving, the 400 KB is flushed
    // and the 200 KB is buffered.
    if (size >= pieceSize)
        writeNow(data, size);
    else
        m_pending.insert(m_pending.end(), static_cast<const std::uint8_t *>(data),
                         static_cast<const std::uint8_t *>(data) + size);
    // Counted even after a failure, so offset() stays the container's logical size.
    m_offset += size;
}

void VLArchiveOutput::writeFile(const platform::PosixFile &source, std::uint64_t size)
{
    if (size == 0)
        return;
    // Pending bytes go first, so the copied file lands after them.
    flush();
    beforeWrite(m_offset);
    int sourceError = 0;
    if (!m_writeError && !m_file.appendFrom(source, size, &sourceError)) {
        // The destination's error is preferred, then the source's, then EIO, so m_writeError is
        // never 0 after a failed copy.
        const int error = m_file.lastError() ? m_file.lastError() : sourceError ? sourceError : EIO;
        platform::log(QStringLiteral("Warning! Writing to archive file failed. Error %1").arg(error));
        m_writeError = error;
    }
    m_offset += size;
}

void VLArchiveOutput::flush()
{
    writeNow(m_pending.data(), m_pending.size());
    // Cleared even when the write was skipped or failed; clear() keeps the reserved capacity.
    m_pending.clear();
}

void VLArchiveOutput::writeNow(const void *data, std::size_t size)
{
    // After the first failure nothing more is written, and an empty call neither writes nor runs
    // the hook.
    if (size == 0 || m_writeError)
        return;
    beforeWrite(m_offset);
    if (!m_file.writeAll(data, size)) {
        platform::log(QStringLiteral("Warning! Writing to archive file failed. Error %1").arg(m_file.lastError()));
        m_writeError = m_file.lastError() ? m_file.lastError() : EIO;
    }
}

bool VLArchiveOutput::beginSection(const VLSectionKeys &keys)
{
    // Any running section is replaced. The key block that begin() leaves in the encoder's output
    // is copied as plain container bytes.
    m_section = std::make_unique<VLSectionEncoder>();
    if (!m_section->begin(keys)) {
        m_section.reset();
        return false;
    }
    write(m_section->output().data(), m_section->output().size());
    m_section->output().clear();
    return true;
}

void VLArchiveOutput::writeData(const void *data, std::size_t size)
{
    if (!m_file.isOpen())
        return;
    if (!m_section) {
        write(data, size);
        return;
    }
    // When the encoder's write returns false its output is not copied, but it is still cleared.
    if (m_section->write(data, size))
        write(m_section->output().data(), m_section->output().size());
    m_section->output().clear();
}

bool VLArchiveOutput::endSection(QByteArray *hmac)
{
    // No running section counts as success.
    if (!m_section)
        return true;
    const bool finished = m_section->finish(hmac);
    const std::vector<std::uint8_t> &tail = m_section->output();
    if (finished) {
        // Only a finished section's tail is written; the flush pushes it to the file, so
        // m_writeError covers this section.
        write(tail.data(), tail.size());
        flush();
    }
    // A section whose bytes did not all reach the file is not finished.
    const bool written = finished && !m_writeError;
    // The encoder goes only after its tail was copied, since tail refers into it.
    m_section.reset();
    return written;
}

int VLArchiveOutput::finish()
{
    flush();
    // Swapping with an empty vector frees the capacity, which clear() would keep.
    std::vector<std::uint8_t>().swap(m_pending);
    // A failed close counts only when no write failed first, so the first system error is the one
    // returned.
    if (!m_file.close() && !m_writeError)
        m_writeError = m_file.lastError() ? m_file.lastError() : EIO;
    if (m_writeError) {
        // m_path is cleared so that it no longer names the deleted file.
        platform::removeFileAtPath(m_path);
        m_path.clear();
    }
    return m_writeError;
}

void VLArchiveOutput::discard()
{
    m_pending.clear();
    // Deletion depends on the file still being open; the pending bytes and the section are dropped
    // regardless.
    if (m_file.isOpen()) {
        m_file.close();
        platform::removeFileAtPath(m_path);
        m_path.clear();
    }
    m_section.reset();
}
