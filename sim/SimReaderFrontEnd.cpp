/*
 * Turns one output report into the answer that a reader would send back, and keeps no state
 * between calls. Answer sorts the report by id and command and rejects what does not fit with a
 * result code. The payload of a SendRecv goes to TagResponse, which works on the tag's memory,
 * calls its firmware's hooks and gives back the bare response, or nothing for silence. Answer then
 * frames that response with a length, a CRC and a status. The field's state comes in as an
 * argument, and a change leaves in the result's field member, so the caller has to store it for
 * the next call.
 */
#include "sim/SimReaderFrontEnd.h"

#include <algorithm>

namespace {

std::vector<uint8_t> status(uint8_t result)
{
    return {result, 0x00};
}

std::vector<uint8_t> tagError(uint8_t code)
{
    return {SimReaderFrontEnd::IsoResponseError, code};
}

} // namespace

// Bits are taken lowest first, hence the right shifts. With length 0 the data is not touched and
// the result is the inverted preset, 0x0000.
uint16_t SimReaderFrontEnd::Iso15693Crc(const uint8_t* data, size_t length)
{
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0x8408) : static_cast<uint16_t>(crc >> 1);
    }
    return static_cast<uint16_t>(~crc);
}

std::optional<std::vector<uint8_t>> SimReaderFrontEnd::TagResponse(const uint8_t* request, size_t length, SimTag& tag)
{
    // The flags and the command are the least that a request holds; a shorter one is met with
    // silence, not with an error response.
    if (request == nullptr || length < 2)
        return std::nullopt;
    const uint8_t flags = request[0];
    const uint8_t command = request[1];
    size_t pos = 2;
    if (flags & IsoFlagAddressed) {
        if (length < pos + 8)
            return std::nullopt;
        const SimTag::Uid& uid = tag.uid();
        // The request carries the UID least significant byte first while SimTag keeps it most
        // significant first, so request byte 0 is compared with uid[7], which holds the serial's
        // lowest byte.
        for (size_t i = 0; i < 8; ++i) {
            if (request[pos + i] != uid[7 - i])
                return std::nullopt;   // addressed to another tag
        }
        pos += 8;
    }
    const bool option = (flags & IsoFlagOption) != 0;
    const uint8_t* params = request + pos;
    // May be 0, in which case params points just past the request; each command that takes
    // parameters checks this length before it reads them.
    const size_t paramLength = length - pos;

    std::vector<uint8_t> response{0x00};
    switch (command) {
    case IsoReadSingleBlock: {
        if (paramLength < 1)
            return std::nullopt;
        // The hook runs before the memory is read, so what the firmware writes in it is already
        // part of this response. The local shared_ptr keeps the firmware alive during the call
        // even if another thread replaces it.
        if (const std::shared_ptr<SimTagFirmware> firmware = tag.firmware())
            firmware->beforeRead(tag, params[0], 1);
        // The block number is one byte, 0 to 255, and the tag has 256 blocks, so no range check is
        // needed here.
        const SimTag::Block data = tag.readBlock(params[0]);
        if (option)
            response.push_back(0x00);
        response.insert(response.end(), data.begin(), data.end());
        return response;
    }
    case IsoWriteSingleBlock: {
        if (paramLength < 1 + SimTag::BlockSize)
            return std::nullopt;
        SimTag::Block data;
        std::copy_n(params + 1, SimTag::BlockSize, data.begin());
        tag.writeBlock(params[0], data);
        // Called after the block is stored, so the firmware finds the new bytes when it reads the
        // tag.
        if (const std::shared_ptr<SimTagFirmware> firmware = tag.firmware())
            firmware->afterWrite(tag, params[0]);
        return response;
    }
    case IsoReadMultipleBlocks: {
        if (paramLength < 2)
            return std::nullopt;
        const int first = params[0];
        // The request codes the count as one less: 0 asks for 1 block. With first = 250, a coded 5
        // reads blocks 250 to 255, while a coded 6 gives 250 + 7 = 257 > 256 and is answered with
        // an error. The sum is made in int, so it does not wrap at 256.
        const int count = params[1] + 1;
        if (first + count > SimTag::BlockCount)
            return tagError(IsoErrorBlockNotAvailable);
        if (const std::shared_ptr<SimTagFirmware> firmware = tag.firmware())
            firmware->beforeRead(tag, first, count);
        // The tag locks its memory for each block, not for the run, so a write from another thread
        // can fall between two blocks of one response.
        for (int block = first; block < first + count; ++block) {
            const SimTag::Block data = tag.readBlock(block);
            if (option)
                response.push_back(0x00);
            response.insert(response.end(), data.begin(), data.end());
        }
        return response;
    }
    case IsoGetSystemInformation: {
        const SimTag::Uid& uid = tag.uid();
        response.push_back(0x0F);   // DSFID, AFI, memory size and IC reference follow
        for (int i = 7; i >= 0; --i)
            response.push_back(uid[static_cast<size_t>(i)]);
        response.push_back(SimTag::Dsfid);
        response.push_back(SimTag::Afi);
        // Both sizes are sent as one less, 255 and 3, which lets 256 blocks fit in a byte.
        response.push_back(SimTag::BlockCount - 1);
        response.push_back(SimTag::BlockSize - 1);
        response.push_back(SimTag::IcReference);
        return response;
    }
    default:
        return tagError(IsoErrorNotSupported);
    }
}

SimFrontEndAnswer SimReaderFrontEnd::Answer(const uint8_t* report, size_t length, bool fieldOn, SimTag* tag)
{
    SimFrontEndAnswer result;
    if (report == nullptr || length < 2) {
        result.answer = status(ResultInvalidLength);
        return result;
    }
    const uint8_t id = report[0];
    const uint8_t command = report[1];

    if (id == ReportController) {
        const bool known = std::find(std::begin(ControllerCommands), std::end(ControllerCommands), command)
            != std::end(ControllerCommands);
        result.answer = status(known ? ResultDone : ResultUnknownCommand);
        return result;
    }
    if (id != ReportFrontEnd) {
        result.answer = status(ResultUnknownCommand);
        return result;
    }
    // Handled before the length check below because an echo has no length byte: the two bytes 01
    // 55 are enough.
    if (command == CommandEcho) {
        result.answer = {ResultEcho};
        return result;
    }
    if (command != CommandProtocolSelect && command != CommandSendRecv) {
        result.answer = status(ResultUnknownCommand);
        return result;
    }
    // The first test keeps length - 3 from wrapping below zero. Bytes after the announced payload
    // are accepted as filler, so a 64-byte report may announce up to 61.
    if (length < 3 || report[2] > length - 3) {
        result.answer = status(ResultInvalidLength);
        return result;
    }
    const uint8_t* data = report + 3;
    const size_t dataLength = report[2];

    // The field member is set on the two successful paths only; after an error it stays empty,
    // which tells the caller that the field is as it was.
    if (command == CommandProtocolSelect) {
        if (dataLength < 1) {
            result.answer = status(ResultInvalidLength);
        } else if (data[0] == ProtocolFieldOff) {
            result.answer = status(ResultDone);
            result.field = false;
        } else if (data[0] == ProtocolIso15693) {
            if (dataLength < 2) {
                result.answer = status(ResultInvalidLength);
            } else {
                result.answer = status(ResultDone);
                result.field = true;
            }
        } else {
            result.answer = status(ResultInvalidProtocol);
        }
        return result;
    }

    // SendRecv
    if (dataLength < 2) {
        result.answer = status(ResultInvalidLength);
        return result;
    }
    if (!fieldOn) {
        result.answer = status(ResultInvalidProtocol);
        return result;
    }
    std::optional<std::vector<uint8_t>> response;
    if (tag != nullptr)
        response = TagResponse(data, dataLength, *tag);
    // An empty field and a tag that stays silent give the same answer, so the host cannot tell
    // them apart.
    if (!response) {
        result.answer = status(ResultNoTagResponse);
        return result;
    }
    // The 3 are two CRC bytes and the status; the 2 below are the result code and the length byte.
    // A response may thus have 63 - 5 = 58 bytes: 14 blocks (1 + 14 x 4 = 57), or 11 with the
    // option flag (1 + 11 x 5 = 56). The firmware's beforeRead has already run when a longer read
    // is refused here.
    const size_t framed = response->size() + 3;
    if (framed + 2 > MaxAnswerLength) {
        result.answer = status(ResultAnswerTooLong);
        return result;
    }
    // Covers the tag's response alone, from its flags byte on, and not the result code or the
    // length.
    const uint16_t crc = Iso15693Crc(response->data(), response->size());
    result.answer.reserve(framed + 2);
    result.answer.push_back(ResultTagResponse);
    result.answer.push_back(static_cast<uint8_t>(framed));
    result.answer.insert(result.answer.end(), response->begin(), response->end());
    result.answer.push_back(static_cast<uint8_t>(crc & 0xFF));
    result.answer.push_back(static_cast<uint8_t>(crc >> 8));
    result.answer.push_back(0x00);
    return result;
}
