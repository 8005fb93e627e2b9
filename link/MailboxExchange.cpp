#include "link/MailboxExchange.h"

#include "link/ReaderFrames.h"

#include <algorithm>

namespace {

void Tell(const MailboxExchange::StepDone& stepDone)
{
    if (stepDone)
        stepDone();
}

} // namespace

MailboxExchange::MailboxExchange(ReaderTransport& transport)
    : m_reader(transport)
{
}

bool MailboxExchange::WriteRequest(const TagMailbox::RequestImage& image, bool& delivered, const StepDone& stepDone)
{
    for (int block = 0; block <= image.lastBlock; ++block) {
        if (!m_reader.WriteTagBlock(reinterpret_cast<const uint8_t*>(image.bytes.constData()) + 4 * block, block))
            return false;
        Tell(stepDone);
    }

    // The frame length into block 3, then the capability container: the image is complete
    // only now. The length block goes like every other block, answer checked and its retries
    // asking the guard: a tag that left at it never gets the capability container.
    if (!m_reader.WriteTagBlock(image.block3Rewrite, 3))
        return false;
    Tell(stepDone);
    const ReaderFrame::Block ccFrame = ReaderFrame::WriteSingleBlock(0, TagMailbox::CapabilityContainer);
    if (!m_reader.SendAndRead(ccFrame, false, m_reader.Timings().readerAnswerTimeoutMs))
        return false;
    // The answer is not needed to go on, but a tag that took the block holds the whole request.
    if (m_reader.IsTagResponse(ReaderFrame::WriteAnswerLength))
        delivered = true;
    Tell(stepDone);
    return true;
}

bool MailboxExchange::Wake(int deviceWaitMs, const StepDone& stepDone)
{
    if (!m_reader.SwitchField(false))
        return false;
    m_reader.Wait(m_reader.Timings().fieldOffWaitMs);
    Tell(stepDone);
    if (!m_reader.SwitchField(true))
        return false;
    m_reader.Wait(deviceWaitMs);
    Tell(stepDone);
    return true;
}

bool MailboxExchange::ReadAnswerGroups(QByteArray& answer, int first, int last)
{
    const qsizetype size = qsizetype(last + 1) * qsizetype(ReaderFrame::GroupBytes) + 4;
    answer.append(QByteArray(size - answer.size(), '\0'));
    for (int group = first; group <= last; ++group) {
        if (!m_reader.ReadTagBlocks(group, false))
            return false;
        std::copy_n(m_reader.Answer().begin() + ReaderFrame::ReadDataOffset, ReaderFrame::GroupBytes,
                    answer.begin() + qsizetype(TagMailbox::AnswerArrayShift + ReaderFrame::GroupBytes * size_t(group)));
    }
    return true;
}

bool MailboxExchange::ReadFurtherGroups(uint32_t code, QByteArray& answer, int lastGroupRead)
{
    if (TagMailbox::AnswerCheckKind(code) != TagMailbox::CheckKind::Frame)
        return true;
    const int last = TagMailbox::AnswerLastGroup(TagMailbox::TagByte(answer, TagMailbox::LengthOffset));
    return last <= lastGroupRead || ReadAnswerGroups(answer, lastGroupRead + 1, last);
}
