/*
 * Edits a detector's LoRa settings by way of the radio block held in the session. Sending checks
 * the typed fields, changes the block under the session's lock and then asks the session to send
 * it. Reading posts a command, and its successful answer arrives in OnCommandDone, which fills the
 * controls from a copy of the block. A radio read leads on to an OTAA read where the firmware has
 * that feature, and the OTAA options byte then decides which groups are shown and enabled. Two
 * single-shot timers ask for the link information and for the join status after the radio's own
 * delays.
 */
#include "workbench/pages/RadioPage.h"

#include "framework/core/DateTime.h"
#include "framework/core/LanguageTable.h"
#include "framework/core/TextUtils.h"
#include "framework/ui/ControlHelpers.h"
#include "framework/ui/GridPlacement.h"
#include "framework/ui/MessageBox.h"
#include "framework/ui/Window.h"
#include "link/CommandCatalogue.h"
#include "link/NfcDevice.h"
#include "workbench/base/AppDialogs.h"
#include "workbench/base/SpinEdit.h"
#include "workbench/base/TypedValue.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <cstdlib>

namespace {

// These four are numbers for Feature(), which compares them with the firmware version's abilities;
// they are not bit masks like the flags below.
constexpr int kFeatureRx = 2;        // RX settings, RX2 window, OTAA
constexpr int kFeatureAck = 7;       // acknowledgement switch
constexpr int kFeatureEuBand = 12;   // EU863-870 band mark
constexpr int kFeatureP2p = 13;      // P2P mode
// Tested in the firmware flags of the detector's identity, whereas the three flags after it are
// bits of the OTAA options byte in the radio block: 0x03 there is OTAA with acknowledgement.
constexpr uint8_t kOptionEuBand = 0x04;
constexpr uint8_t kFlagOtaa = 0x01;
constexpr uint8_t kFlagAck = 0x02;
constexpr uint8_t kFlagP2p = 0x04;
// The session keys are asked for only from this firmware version on; with an older one the read
// button does nothing.
constexpr unsigned kKeysFromVersion = 20;
// Limits in hertz for the frequency arrows alone; ApplyRadio takes a typed frequency up to
// 0xFFFFFFFF.
constexpr double kLowestFrequency = 863000000.0;
constexpr double kHighestFrequency = 927500000.0;
constexpr unsigned kStringKeyLength = 152;
constexpr unsigned kStringChannelGroup = 273;
constexpr unsigned kStringNotHex = 13400;

// atoi of a control's text, as the C library reads it (leading blanks, sign, digits).
int AtoI(const QString& text)
{
    // Text that does not begin with a number gives 0, and reading stops at the first foreign
    // character, so "12ab" gives 12. The estimate and the arrows count on an empty field being 0.
    return std::atoi(text.toLatin1().constData());
}

QString Hex(const uint8_t* bytes, int count)
{
    QString text;
    // Two digits for each byte, 0x0A becoming "0a", so the text is twice as long as the count: 8
    // bytes give 16 characters and 16 give 32, the lengths ApplyOtaa expects back.
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("%1").arg(bytes[i], 2, 16, QLatin1Char('0'));
    return text;
}

bool IsHexText(const QString& text, int length)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9a-fA-F]*$"));
    // The pattern alone would also match an empty text; the comparison with the wanted length, 16
    // or 32 here, rules that out.
    return text.size() == length && hex.match(text).hasMatch();
}

// Two characters at a time into bytes; the text has been checked to be hexadecimal.
void PutHex(RADIO_SETTINGS& radio, size_t offset, const QString& text)
{
    // "0aff" writes 0x0A at the offset and 0xFF one byte after it. The condition i + 1 leaves out
    // an odd last character.
    for (int i = 0; i + 1 < text.size(); i += 2)
        radio.setU8(offset + size_t(i / 2), uint8_t(text.mid(i, 2).toUInt(nullptr, 16)));
}

// The key text at a block offset (zero-terminated within its 64 bytes).
QString KeyText(const RADIO_SETTINGS& radio, size_t offset)
{
    // strnlen stops at the first zero or after KeyTextLength bytes, so a field without a
    // terminator is not read beyond its end.
    const char* start = reinterpret_cast<const char*>(radio.data()) + offset;
    return QString::fromLatin1(start, qsizetype(strnlen(start, RADIO_SETTINGS::KeyTextLength)));
}

void PutKeyText(RADIO_SETTINGS& radio, size_t offset, const QString& text)
{
    // The whole field is cleared first, so that a shorter key leaves no rest of a longer one. At
    // most KeyTextLength - 1 characters are then written, which keeps the terminating zero that
    // KeyText looks for.
    for (size_t i = 0; i < RADIO_SETTINGS::KeyTextLength; ++i)
        radio.setU8(offset + i, 0);
    const QByteArray bytes = text.toLatin1().left(int(RADIO_SETTINGS::KeyTextLength) - 1);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        radio.setU8(offset + size_t(i), uint8_t(bytes[i]));
}

void Select(QComboBox* combo, LPARAM data)
{
    SelectComboItemByData(combo, data);
}

// The controls that only firmware with RX settings has: the RX settings group, the OTAA
// group, the work-mode group and the RX2 window.
constexpr std::initializer_list<int> kRxSettingsIds = {1292, 1159, 1065, 1160, 1266, 1061, 1161, 1267, 1062};
constexpr std::initializer_list<int> kOtaaGroupIds = {1293, 1162, 1268, 1163, 1269, 1164, 1270, 1165, 1271,
                                                      1066, 1166, 1272, 1067, 1167, 1273, 1068, 1274, 1275};
constexpr std::initializer_list<int> kWorkModeIds = {1297, 1168, 1276, 1294, 1295, 1296};
constexpr std::initializer_list<int> kRx2WindowIds = {1302, 1278, 1303, 1277, 1304, 1069};
// For channel 2 and then channel 3: check box, frequency, arrows, spreading factor, power and
// estimate. The ids must match the tables in BuildControls.
constexpr std::initializer_list<int> kChannels23Ids = {1028, 1246, 1056, 1247, 1263, 1248,
                                                       1029, 1249, 1057, 1250, 1264, 1251};
constexpr std::initializer_list<int> kKeyGroupIds = {1362, 1363, 1258, 1364, 1259, 1260, 1261};

}  // namespace

CMVRadioDlg::CMVRadioDlg() : CMVPage("CMVRadioDlg", 904, 151) {}

// ---- Controls --------------------------------------------------------------------------------------

void CMVRadioDlg::BuildControls()
{
    // The helpers below create a control and register it under its template id, by which
    // GetDlgItem finds it later for ShowIds and EnableIds. Captions registered with id 0 are in
    // none of the id lists, so those two functions leave them alone.
    auto* top = new QGridLayout(this);
    auto label = [&](const QString& text, int id, QWidget* parent) {
        auto* l = NewPlainLabel(text, parent);
        AddTemplateControl(l, id);
        return l;
    };
    auto edit = [&](int id, QWidget* parent) {
        auto* e = new QLineEdit(parent);
        AddTemplateControl(e, id);
        return e;
    };
    auto combo = [&](int id, QWidget* parent) {
        auto* c = new QComboBox(parent);
        AddTemplateControl(c, id);
        return c;
    };
    auto button = [&](const QString& text, int id, QWidget* parent) {
        auto* b = new QPushButton(text, parent);
        AddTemplateControl(b, id);
        return b;
    };
    auto group = [&](const QString& text, int id) {
        auto* g = new QGroupBox(text, this);
        AddTemplateControl(g, id);
        return g;
    };
    auto spin = [&](QLineEdit* buddy, int id, QWidget* parent) {
        auto* s = new CSpinEdit(parent);
        AddTemplateControl(s, id);
        s->SetBuddy(buddy);
        return s;
    };

    // Two columns, so that every field keeps its line height at the page's design size: on the
    // left the channels with their buttons, the WAN/P2P and acknowledgement switches, the ABP
    // keys and the link information; on the right the work mode, the OTAA block and the two
    // receive-window groups side by side. On a page too narrow for both, the right column
    // stands below the left.
    auto* left = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    auto* placement = new CGridPlacement(this, top);
    placement->Add(left, {0, 0}, {0, 0});
    placement->Add(right, {0, 1}, {1, 0});
    placement->SetColumnStretch(0, 1, 1);
    placement->SetColumnStretch(1, 1, 0);
    // An edit is wide enough for the longest text its field takes.
    auto room = [](QLineEdit* e, int characters) {
        // The width is that of so many zeros plus four average characters as a margin, measured in
        // the edit's own font, so it follows a change of font size.
        const QFontMetrics metrics(e->font());
        e->setMinimumWidth(metrics.horizontalAdvance(QString(characters, QLatin1Char('0'))) + 4 * metrics.averageCharWidth());
        return e;
    };

    // Channels, bandwidth, coding rate, address and period.
    m_channelGroup = group(LoadStrUtf8(kStringChannelGroup), 1359);
    auto* channels = new QGridLayout(m_channelGroup);
    // Position c in each of these six tables belongs to channel c + 1.
    static constexpr int checkIds[3] = {1027, 1028, 1029};
    static constexpr int frequencyIds[3] = {1243, 1246, 1249};
    static constexpr int spinIds[3] = {1055, 1056, 1057};
    static constexpr int sfIds[3] = {1244, 1247, 1250};
    static constexpr int powerIds[3] = {1262, 1263, 1264};
    static constexpr int estimateIds[3] = {1245, 1248, 1251};
    for (int c = 0; c < 3; ++c) {
        Channel& ch = m_channels[size_t(c)];
        ch.enabled = new QCheckBox(TranslateText(QStringLiteral("Канал %1")).arg(c + 1), m_channelGroup);
        AddTemplateControl(ch.enabled, checkIds[c]);
        ch.frequency = room(edit(frequencyIds[c], m_channelGroup), 9);
        CSpinEdit* arrows = spin(ch.frequency, spinIds[c], m_channelGroup);
        // The lambda outlives this pass of the loop, so it keeps the edit's pointer by value.
        QLineEdit* frequency = ch.frequency;
        connect(arrows, &CSpinEdit::stepped, this,
                [frequency](int delta) { frequency->setText(SteppedFrequencyText(frequency->text(), delta)); });
        ch.spreading = combo(sfIds[c], m_channelGroup);
        ch.power = combo(powerIds[c], m_channelGroup);
        ch.estimate = room(edit(estimateIds[c], m_channelGroup), 20);
        ch.estimate->setReadOnly(true);
        channels->addWidget(ch.enabled, c, 0);
        channels->addWidget(ch.frequency, c, 1);
        channels->addWidget(arrows, c, 2);
        channels->addWidget(ch.spreading, c, 3);
        channels->addWidget(ch.power, c, 4);
        channels->addWidget(ch.estimate, c, 5);
        // clicked and activated come from the user's action alone. Code that sets these controls,
        // as ShowRadio does, has to call EstimateBatteryLife itself.
        connect(ch.enabled, &QCheckBox::clicked, this, [this]() { EstimateBatteryLife(); });
        connect(ch.spreading, &QComboBox::activated, this, [this]() { EstimateBatteryLife(); });
        connect(ch.power, &QComboBox::activated, this, [this]() { EstimateBatteryLife(); });
    }
    // P2P mode has one channel and no session keys: the rows of channels 2 and 3, and below the
    // key group, close up while it hides them.
    for (int id : kChannels23Ids)
        KeepPlaceWhenHidden(GetDlgItem(this, id), false);
    // Rows 0 … 2 hold the channels. From here on row advances with the last control placed on a
    // line, so a control added to a line must stand before that increment.
    int row = 3;
    channels->addWidget(label(QStringLiteral("BW, kHz"), 0, m_channelGroup), row, 0);
    channels->addWidget(m_bandwidth = combo(1063, m_channelGroup), row, 1);
    channels->addWidget(label(QStringLiteral("CR"), 0, m_channelGroup), row, 3);
    channels->addWidget(m_codingRate = combo(1064, m_channelGroup), row, 4);
    // The mean estimate under the channels' ones, its caption before it.
    auto* mean = new QHBoxLayout;
    mean->addWidget(label(QStringLiteral("Среднее"), 0, m_channelGroup));
    mean->addWidget(m_mean = edit(1257, m_channelGroup), 1);
    m_mean->setReadOnly(true);
    channels->addLayout(mean, row++, 5);
    channels->addWidget(label(QStringLiteral("Адрес"), 0, m_channelGroup), row, 0);
    channels->addWidget(m_address = room(edit(1252, m_channelGroup), 8), row, 1);
    channels->addWidget(label(QStringLiteral("Период, с"), 0, m_channelGroup), row, 3);
    channels->addWidget(m_period = edit(1254, m_channelGroup), row++, 4);
    m_period->setText(QStringLiteral("60"));
    // textEdited is not emitted by setText, so neither the starting 60 nor a period shown by
    // ShowRadio starts an estimate from here.
    connect(m_period, &QLineEdit::textEdited, this, [this]() { EstimateBatteryLife(); });
    auto* radioButtons = new QHBoxLayout;
    QPushButton* setRadio = button(QStringLiteral("Задать"), 1253, m_channelGroup);
    QPushButton* getRadio = button(QStringLiteral("Получить"), 1255, m_channelGroup);
    QPushButton* defaults = button(QStringLiteral("По умолчанию"), 1256, m_channelGroup);
    QPushButton* testPacket = button(QStringLiteral("Отправить пакет по LORA"), 1265, m_channelGroup);
    for (QPushButton* b : {setRadio, getRadio, defaults, testPacket})
        radioButtons->addWidget(b);
    radioButtons->addStretch(1);
    channels->addLayout(radioButtons, row, 0, 1, 6);
    channels->setColumnStretch(5, 1);
    left->addWidget(m_channelGroup);

    // WAN / P2P and the acknowledgement.
    auto* modes = new QWidget(this);
    auto* modesLayout = new QHBoxLayout(modes);
    modesLayout->setContentsMargins(0, 0, 0, 0);
    // Qt makes radio buttons with the same parent exclude each other. WAN/P2P and the
    // acknowledgement pair therefore need a box each; in one common parent, choosing P2P would
    // clear the acknowledgement choice.
    auto* wanBox = new QGroupBox(modes);
    auto* wanLayout = new QHBoxLayout(wanBox);
    m_wan = new QRadioButton(QStringLiteral("WAN"), wanBox);
    m_p2p = new QRadioButton(QStringLiteral("P2P"), wanBox);
    AddTemplateControl(m_wan, 1360);
    AddTemplateControl(m_p2p, 1361);
    wanLayout->addWidget(m_wan);
    wanLayout->addWidget(m_p2p);
    auto* ackBox = new QGroupBox(QStringLiteral("ACK"), modes);
    auto* ackLayout = new QHBoxLayout(ackBox);
    m_ackOff = new QRadioButton(QStringLiteral("Выкл."), ackBox);
    m_ackOn = new QRadioButton(QStringLiteral("Вкл."), ackBox);
    AddTemplateControl(m_ackOff, 1337);
    AddTemplateControl(m_ackOn, 1338);
    ackLayout->addWidget(m_ackOff);
    ackLayout->addWidget(m_ackOn);
    modesLayout->addWidget(wanBox);
    modesLayout->addWidget(ackBox);
    modesLayout->addStretch(1);
    left->addWidget(modes);

    // ABP session keys.
    QGroupBox* keys = group(QStringLiteral("ABP"), 1362);
    auto* keysLayout = new QGridLayout(keys);
    keysLayout->addWidget(label(QStringLiteral("NwkSKey"), 1363, keys), 0, 0);
    keysLayout->addWidget(m_nwkSKey = room(edit(1258, keys), 32), 0, 1);
    keysLayout->addWidget(label(QStringLiteral("AppSKey"), 1364, keys), 1, 0);
    keysLayout->addWidget(m_appSKey = room(edit(1259, keys), 32), 1, 1);
    QPushButton* setKeys = button(QStringLiteral("Задать"), 1260, keys);
    QPushButton* getKeys = button(QStringLiteral("Получить"), 1261, keys);
    keysLayout->addWidget(setKeys, 0, 2);
    keysLayout->addWidget(getKeys, 1, 2);
    KeepPlaceWhenHidden(keys, false);
    left->addWidget(keys);

    // Work mode: ABP or OTAA, join status, rejoin.
    QGroupBox* workMode = group(QStringLiteral("Режим работы"), 1297);
    auto* workLayout = new QGridLayout(workMode);
    // These are check boxes, which Qt does not keep exclusive; OnJoinMode does that for the user's
    // clicks and ShowOtaa for an answer.
    m_abp = new QCheckBox(QStringLiteral("ABP"), workMode);
    m_otaa = new QCheckBox(QStringLiteral("OTAA"), workMode);
    AddTemplateControl(m_abp, 1294);
    AddTemplateControl(m_otaa, 1295);
    QPushButton* rejoin = button(QStringLiteral("Rejoin"), 1296, workMode);
    workLayout->addWidget(m_abp, 0, 0);
    workLayout->addWidget(m_otaa, 0, 1);
    workLayout->addWidget(rejoin, 0, 2);
    workLayout->addWidget(label(QStringLiteral("Статус"), 1168, workMode), 1, 0);
    workLayout->addWidget(m_status = edit(1276, workMode), 1, 1, 1, 2);
    m_status->setReadOnly(true);
    workLayout->setColumnStretch(3, 1);
    right->addWidget(workMode);

    // OTAA identifiers, key and join timing.
    QGroupBox* otaa = group(QStringLiteral("OTAA"), 1293);
    auto* otaaLayout = new QGridLayout(otaa);
    row = 0;
    otaaLayout->addWidget(label(QStringLiteral("DevEUI"), 1162, otaa), row, 0);
    otaaLayout->addWidget(m_devEui = room(edit(1268, otaa), 16), row++, 1, 1, 5);
    otaaLayout->addWidget(label(QStringLiteral("JoinEUI"), 1163, otaa), row, 0);
    otaaLayout->addWidget(m_joinEui = room(edit(1269, otaa), 16), row++, 1, 1, 5);
    otaaLayout->addWidget(label(QStringLiteral("AppKey"), 1164, otaa), row, 0);
    otaaLayout->addWidget(m_appKey = room(edit(1270, otaa), 32), row++, 1, 1, 5);
    // Join timing, two fields a line: caption, edit and arrows.
    auto delayField = [&](const QString& caption, int labelId, QLineEdit*& target, int editId, int spinId, int step,
                          int minimum, int maximum, int at, int column) {
        otaaLayout->addWidget(label(caption, labelId, otaa), at, column);
        target = room(edit(editId, otaa), 5);
        otaaLayout->addWidget(target, at, column + 1);
        CSpinEdit* arrows = spin(target, spinId, otaa);
        otaaLayout->addWidget(arrows, at, column + 2);
        // The lambda runs long after this helper has returned, so it holds the edit's pointer
        // itself and not the helper's parameter.
        QLineEdit* buddy = target;
        connect(arrows, &CSpinEdit::stepped, this,
                [this, buddy, step, minimum, maximum](int delta) { StepDelay(buddy, delta, step, minimum, maximum); });
    };
    // The delays step by 100 within 0 … 65000 and the join count by 1 within 1 … 1000. These
    // limits are those of the arrows; ApplyOtaa takes typed values from 0 to 65535.
    delayField(QStringLiteral("Join accept delay 1, ms"), 1165, m_joinDelay1, 1271, 1066, 100, 0, 65000, row, 0);
    delayField(QStringLiteral("Join accept delay 2, ms"), 1166, m_joinDelay2, 1272, 1067, 100, 0, 65000, row++, 3);
    delayField(QStringLiteral("Joins"), 1167, m_joins, 1273, 1068, 1, 1, 1000, row, 0);
    QPushButton* setOtaa = button(QStringLiteral("Задать"), 1274, otaa);
    QPushButton* getOtaa = button(QStringLiteral("Получить"), 1275, otaa);
    auto* otaaButtons = new QHBoxLayout;
    otaaButtons->addWidget(setOtaa);
    otaaButtons->addWidget(getOtaa);
    otaaButtons->addStretch(1);
    otaaLayout->addLayout(otaaButtons, row, 3, 1, 3);
    right->addWidget(otaa);

    // RX settings and the RX2 window, side by side.
    auto* receive = new QHBoxLayout;
    QGroupBox* rx = group(QStringLiteral("RX"), 1292);
    auto* rxLayout = new QGridLayout(rx);
    rxLayout->addWidget(label(QStringLiteral("Receive window"), 1159, rx), 0, 0);
    rxLayout->addWidget(m_receiveWindow = combo(1065, rx), 0, 1, 1, 2);
    rxLayout->addWidget(label(QStringLiteral("RX1 delay, ms"), 1160, rx), 1, 0);
    rxLayout->addWidget(m_rx1Delay = room(edit(1266, rx), 5), 1, 1);
    CSpinEdit* rx1Arrows = spin(m_rx1Delay, 1061, rx);
    rxLayout->addWidget(rx1Arrows, 1, 2);
    rxLayout->addWidget(label(QStringLiteral("RX2 delay, ms"), 1161, rx), 2, 0);
    rxLayout->addWidget(m_rx2Delay = room(edit(1267, rx), 5), 2, 1);
    CSpinEdit* rx2Arrows = spin(m_rx2Delay, 1062, rx);
    rxLayout->addWidget(rx2Arrows, 2, 2);
    connect(rx1Arrows, &CSpinEdit::stepped, this, [this](int delta) { StepDelay(m_rx1Delay, delta, 100, 0, 65000); });
    connect(rx2Arrows, &CSpinEdit::stepped, this, [this](int delta) { StepDelay(m_rx2Delay, delta, 100, 0, 65000); });
    rxLayout->setRowStretch(3, 1);
    receive->addWidget(rx);

    QGroupBox* rx2 = group(QStringLiteral("RX2"), 1302);
    auto* rx2Layout = new QGridLayout(rx2);
    rx2Layout->addWidget(label(QStringLiteral("SF"), 1303, rx2), 0, 0);
    rx2Layout->addWidget(m_rx2Spreading = combo(1278, rx2), 0, 1);
    rx2Layout->addWidget(label(QStringLiteral("Частота, Гц"), 1304, rx2), 1, 0);
    rx2Layout->addWidget(m_rx2Frequency = room(edit(1277, rx2), 9), 1, 1);
    CSpinEdit* rx2FrequencyArrows = spin(m_rx2Frequency, 1069, rx2);
    rx2Layout->addWidget(rx2FrequencyArrows, 1, 2);
    connect(rx2FrequencyArrows, &CSpinEdit::stepped, this,
            [this](int delta) { m_rx2Frequency->setText(SteppedFrequencyText(m_rx2Frequency->text(), delta)); });
    rx2Layout->setRowStretch(2, 1);
    receive->addWidget(rx2);
    right->addLayout(receive);
    right->addStretch(1);

    // The link information: the time and four figures, a line each.
    m_info = new QPlainTextEdit(this);
    m_info->setReadOnly(true);
    AddTemplateControl(m_info, 1339);
    // Room for six lines, one more than the five that ShowLinkInfo writes.
    m_info->setMinimumHeight(6 * m_info->fontMetrics().lineSpacing() + 2 * m_info->frameWidth());
    left->addWidget(m_info, 1);

    // Combo contents.
    for (const Channel& ch : m_channels) {
        // The item data is the spreading factor itself, so it can go into the radio block and into
        // the battery estimate without conversion.
        for (int sf = 12; sf >= 7; --sf)
            AddComboString(ch.spreading, QString::number(sf), sf);
        for (int index = 0; index < 8; ++index) {
            // Here the item data is an index that runs against the power: index 0 shows 16 dBm,
            // index 3 shows 10 and index 7 shows 2.
            QString text = QStringLiteral("%1dbm").arg(2 * (8 - index));
            if (index == 0)
                text += QStringLiteral(" (Max)");
            AddComboString(ch.power, text, index);
        }
    }
    for (int sf = 12; sf >= 7; --sf)
        AddComboString(m_rx2Spreading, QString::number(sf), sf);
    AddComboString(m_bandwidth, QStringLiteral("125"), 0);
    AddComboString(m_bandwidth, QStringLiteral("250"), 1);
    AddComboString(m_bandwidth, QStringLiteral("500"), 2);
    AddComboString(m_codingRate, QStringLiteral("4/5"), 0);
    AddComboString(m_codingRate, QStringLiteral("4/6"), 1);
    AddComboString(m_codingRate, QStringLiteral("4/7"), 2);
    AddComboString(m_codingRate, QStringLiteral("4/8"), 3);
    AddComboString(m_receiveWindow, QStringLiteral("Disable"), 0);
    AddComboString(m_receiveWindow, QStringLiteral("RX1"), 1);
    AddComboString(m_receiveWindow, QStringLiteral("RX2"), 2);
    AddComboString(m_receiveWindow, QStringLiteral("RX1 & RX2"), 3);
    // Has to come after the combos are filled, because it selects items by their data and would
    // find none in an empty combo.
    SetDefaults();
    m_rx1Delay->setText(QStringLiteral("0"));
    m_rx2Delay->setText(QStringLiteral("0"));
    m_ackOff->setChecked(true);
    m_wan->setChecked(true);

    // Starting a timer that is already running restarts it, so at most one read of each kind is
    // waiting. Being single-shot, a timer goes on only when an answer starts it again.
    for (int t = 0; t < 2; ++t) {
        m_timers[t] = new QTimer(this);
        m_timers[t]->setSingleShot(true);
    }
    // Timer 1 asks for the link information. ShowLinkInfo starts it again after each successful
    // answer, so the polling continues until a read fails or ShowOtaa stops it.
    connect(m_timers[1], &QTimer::timeout, this, [this]() { m_pDevice->PostCommand(m_detector, NfcCmd::GetLORAInfo); });
    // Timer 0 runs once after a rejoin and reads the OTAA block again, whose answer shows the join
    // status. With OtaaRead cleared first, the mode switches send nothing until the block counts
    // as read again.
    connect(m_timers[0], &QTimer::timeout, this, [this]() {
        ChangeRadio([](RADIO_SETTINGS& radio) { radio.setU8(RADIO_SETTINGS::OtaaRead, 0); });
        m_pDevice->PostCommand(m_detector, NfcCmd::GetLoraOTAA);
    });

    connect(setRadio, &QPushButton::clicked, this, [this]() { ApplyRadio(); });
    connect(getRadio, &QPushButton::clicked, this, [this]() { m_pDevice->PostCommand(m_detector, NfcCmd::GetRadio); });
    connect(defaults, &QPushButton::clicked, this, [this]() { SetDefaults(); });
    connect(testPacket, &QPushButton::clicked, this, [this]() {
        QByteArray packet(11, '\0');
        packet[0] = 1;
        m_pDevice->PostCommand(m_detector, NfcCmd::SendTestPacket, packet);
    });
    connect(setKeys, &QPushButton::clicked, this, [this]() { ApplyKeys(); });
    connect(getKeys, &QPushButton::clicked, this, [this]() {
        if (m_pDevice->GetFirmwareVersion() >= kKeysFromVersion)
            m_pDevice->PostCommand(m_detector, NfcCmd::GetLoraKey);
    });
    connect(setOtaa, &QPushButton::clicked, this, [this]() { ApplyOtaa(); });
    connect(getOtaa, &QPushButton::clicked, this, [this]() {
        ChangeRadio([](RADIO_SETTINGS& radio) { radio.setU8(RADIO_SETTINGS::OtaaRead, 0); });
        m_pDevice->PostCommand(m_detector, NfcCmd::GetLoraOTAA);
    });
    connect(rejoin, &QPushButton::clicked, this, [this]() { m_pDevice->PostCommand(m_detector, NfcCmd::OTAARejoin); });
    // The argument tells which box was clicked, because the other one is then set to its opposite.
    connect(m_abp, &QCheckBox::clicked, this, [this]() { OnJoinMode(false); });
    connect(m_otaa, &QCheckBox::clicked, this, [this]() { OnJoinMode(true); });
    connect(m_ackOff, &QRadioButton::clicked, this, [this]() { OnAcknowledgement(); });
    connect(m_ackOn, &QRadioButton::clicked, this, [this]() { OnAcknowledgement(); });
    connect(m_wan, &QRadioButton::clicked, this, [this]() { OnWanP2p(); });
    connect(m_p2p, &QRadioButton::clicked, this, [this]() { OnWanP2p(); });
}

// ---- Small helpers -----------------------------------------------------------------------------------

bool CMVRadioDlg::Feature(int number) const
{
    return IsFeatureSupported(number, m_pDevice->GetFirmwareVersion());
}

RADIO_SETTINGS CMVRadioDlg::Radio() const
{
    // Returns a copy taken under the lock, so a caller can read many fields of one consistent
    // state without holding it. The copy does not follow later changes, and altering it does not
    // reach the session; that is what ChangeRadio is for.
    auto lock = m_pDevice->LockState();
    return m_pDevice->State().radio;
}

template <typename Change>
void CMVRadioDlg::ChangeRadio(Change change)
{
    // The change runs while the lock is held, so it should do no more than alter the block it is
    // given. The definition stands in this source file, so the template can be used only here.
    auto lock = m_pDevice->LockState();
    change(m_pDevice->State().radio);
}

bool CMVRadioDlg::P2pMode(const RADIO_SETTINGS& radio) const
{
    // Works on the caller's copy, so the answer agrees with the other values the caller takes from
    // it. Without the firmware feature the bit is ignored even when it is set.
    return Feature(kFeatureP2p) && (radio.u8(RADIO_SETTINGS::Otaa + RADIO_SETTINGS::OtaaOptions) & kFlagP2p) != 0;
}

bool CMVRadioDlg::OtaaMode() const
{
    return (Radio().u8(RADIO_SETTINGS::Otaa + RADIO_SETTINGS::OtaaOptions) & kFlagOtaa) != 0;
}

int CMVRadioDlg::ComboData(QComboBox* combo) const
{
    return int(GetComboSelectedData(combo, true));
}

// Ids without a control are passed over. Some lists share ids, and there the later call wins.
void CMVRadioDlg::ShowIds(std::initializer_list<int> ids, bool shown)
{
    for (int id : ids) {
        if (QWidget* control = GetDlgItem(this, id))
            control->setVisible(shown);
    }
}

void CMVRadioDlg::EnableIds(std::initializer_list<int> ids, bool enabled)
{
    for (int id : ids) {
        if (QWidget* control = GetDlgItem(this, id))
            control->setEnabled(enabled);
    }
}

// Gives -1 for an index other than 0 and 1 and for a timer that is not running. A running timer
// gives its full interval in milliseconds, not the time left.
int CMVRadioDlg::TimerInterval(int timer) const
{
    if (timer < 0 || timer > 1 || !m_timers[timer] || !m_timers[timer]->isActive())
        return -1;
    return m_timers[timer]->interval();
}

// ---- Rules without controls --------------------------------------------------------------------------

double CMVRadioDlg::BatteryLifeYears(int periodSeconds, int spreadingFactor, int powerIndex)
{
    const double sf = spreadingFactor;
    const double pw = powerIndex;
    // Grows exponentially with the spreading factor, from about 0.053 at 7 to 1.42 at 12. Past 60
    // the divisor of the next line turns negative, and so does the result.
    const double t = 0.000536592 * std::exp(0.65689463 * sf);
    const double r = t / (60 - t);
    const double i = 145.29 * pw * pw - 719.22 * pw + 32870;
    const double a = i * r / 1000 + 0.093;
    // The life is proportional to the period. For spreading factor 12, power index 0 and 60 s: t =
    // 1.42, r = 0.0243, a = 0.891, 4000 / a = 4488, and the remaining factors make that about 0.51
    // years.
    return 4000 / a * periodSeconds / 24 / 365 / 60;
}

QString CMVRadioDlg::SteppedFrequencyText(const QString& text, int delta)
{
    // An empty field or one without a positive number gets this starting value on the first step,
    // in either direction.
    if (AtoI(text) < 1)
        return QStringLiteral("868500000");
    // One step is 100000 Hz: 868500000 with a delta of 1 gives 868600000.
    const double stepped = TextToDouble(text) + double(delta) * 100000.0;
    // A step that would leave the range is dropped, not clamped: 927500000 stepped up stays as it
    // is.
    if (stepped < kLowestFrequency || stepped > kHighestFrequency)
        return text;
    return QString::number(static_cast<long long>(stepped));
}

void CMVRadioDlg::StepDelay(QLineEdit* edit, int delta, int step, int minimum, int maximum)
{
    // A step beyond a limit is dropped here too: 64950 plus a step of 100 would be 65050, above
    // 65000, so the field keeps 64950.
    const int stepped = AtoI(edit->text()) + delta * step;
    if (stepped >= minimum && stepped <= maximum)
        edit->setText(QString::number(stepped));
}

// ---- Buttons -----------------------------------------------------------------------------------------

void CMVRadioDlg::SetDefaults()
{
    // The powers are combo indexes: 6, 4 and 2 show 4, 8 and 12 dBm. Only controls change here;
    // the session and the detector get the values when ApplyRadio runs. The channels' check boxes,
    // the address and the period keep what they have.
    static constexpr int powers[3] = {6, 4, 2};
    static constexpr const char* frequencies[3] = {"867700000", "868500000", "868300000"};
    static constexpr int spreading[3] = {9, 11, 11};
    for (int c = 0; c < 3; ++c) {
        Channel& ch = m_channels[size_t(c)];
        Select(ch.power, powers[c]);
        ch.frequency->setText(QString::fromLatin1(frequencies[c]));
        Select(ch.spreading, spreading[c]);
    }
    Select(m_bandwidth, 0);
    Select(m_codingRate, 0);
}

void CMVRadioDlg::ApplyRadio()
{
    // Every typed field is checked before anything is stored.
    static const QRegularExpression hexAddress(QStringLiteral("^(0[xX])?[0-9a-fA-F]{1,8}$"));
    const QString addressText = m_address->text().trimmed();
    // One to eight hexadecimal digits fit into 32 bits, so the cast below loses nothing, and a
    // conversion with base 16 accepts the optional 0x as well.
    if (!hexAddress.match(addressText).hasMatch()) {
        AppMessageBox(this, LoadStr(kStringNotHex), MB_OK | MB_ICONWARNING);
        return;
    }
    const uint32_t address = uint32_t(addressText.toULongLong(nullptr, 16));
    int64_t period = 0;
    if (!ReadFieldInteger(this, m_period->text(), 0, 0xFFFF, period))
        return;
    // Only the checked channels are read, so an unusable text in an unchecked one does not stop
    // the sending; its entry stays 0.
    std::array<int64_t, 3> frequencies{};
    for (int c = 0; c < 3; ++c) {
        const Channel& ch = m_channels[size_t(c)];
        if (ch.enabled->isChecked() && !ReadFieldInteger(this, ch.frequency->text(), 0, 0xFFFFFFFFll, frequencies[size_t(c)]))
            return;
    }
    // The RX fields are stored whatever the firmware: without its RX settings they are hidden
    // and hold what the last read showed (the delays start at 0).
    int64_t rx1 = 0, rx2 = 0, rx2Frequency = 0;
    if (!ReadFieldInteger(this, m_rx1Delay->text(), 0, 0xFFFF, rx1)
        || !ReadFieldInteger(this, m_rx2Delay->text(), 0, 0xFFFF, rx2)
        || !ReadFieldInteger(this, m_rx2Frequency->text(), 0, 0xFFFFFFFFll, rx2Frequency))
        return;

    // The block is filled under one lock after the last check that can return, so a refused field
    // leaves the session's settings whole.
    ChangeRadio([&](RADIO_SETTINGS& radio) {
        radio.setU8(RADIO_SETTINGS::Bandwidth, uint8_t(ComboData(m_bandwidth)));
        radio.setU8(RADIO_SETTINGS::CodingRate, uint8_t(ComboData(m_codingRate)));
        radio.setU32(RADIO_SETTINGS::Address, address);
        // A typed 0 passes the check above but is stored as 1, so the block does not get a period
        // of 0 from this page.
        radio.setU16(RADIO_SETTINGS::Period, uint16_t(period == 0 ? 1 : period));
        for (int c = 0; c < 3; ++c) {
            const Channel& ch = m_channels[size_t(c)];
            const size_t at = RADIO_SETTINGS::ChannelOffset(c);
            // The frequency also decides the enabled byte: a checked channel with 0 typed is
            // stored as disabled, and an unchecked one is stored with frequency 0.
            const uint32_t frequency = ch.enabled->isChecked() ? uint32_t(frequencies[size_t(c)]) : 0u;
            radio.setU32(at + RADIO_SETTINGS::ChannelFreq, frequency);
            radio.setU8(at + RADIO_SETTINGS::ChannelEnabled, frequency != 0 ? 1 : 0);
            radio.setU8(at + RADIO_SETTINGS::ChannelPower, uint8_t(ComboData(ch.power)));
            radio.setU8(at + RADIO_SETTINGS::ChannelScatter, uint8_t(ComboData(ch.spreading)));
        }
        radio.setU16(RADIO_SETTINGS::Rx1Delay, uint16_t(rx1));
        radio.setU16(RADIO_SETTINGS::Rx2Delay, uint16_t(rx2));
        radio.setU8(RADIO_SETTINGS::ReceiveWindow, uint8_t(ComboData(m_receiveWindow)));
        radio.setU32(RADIO_SETTINGS::Rx2Frequency, uint32_t(rx2Frequency));
        radio.setU8(RADIO_SETTINGS::Rx2Sf, uint8_t(ComboData(m_rx2Spreading)));
    });
    m_pDevice->SetRadio(m_detector);
}

void CMVRadioDlg::ApplyKeys()
{
    // The session keys are kept in the block as text, 32 characters for 16 bytes, unlike the OTAA
    // values, which ApplyOtaa converts to bytes. Length and digits are tested in turn because each
    // has its own message.
    const QString appSKey = m_appSKey->text();
    const QString nwkSKey = m_nwkSKey->text();
    if (appSKey.size() != 32 || nwkSKey.size() != 32) {
        AppMessageBox(this, LoadStr(kStringKeyLength), MB_OK | MB_ICONWARNING);
        return;
    }
    // A pair that is no hexadecimal number would reach the detector as a wrong key byte.
    if (!IsHexText(appSKey, 32) || !IsHexText(nwkSKey, 32)) {
        AppMessageBox(this, LoadStr(kStringNotHex), MB_OK | MB_ICONWARNING);
        return;
    }
    // Both keys are stored before the single send, so the detector is not given a new key together
    // with an old one.
    ChangeRadio([&](RADIO_SETTINGS& radio) {
        PutKeyText(radio, RADIO_SETTINGS::AppSKey, appSKey);
        PutKeyText(radio, RADIO_SETTINGS::NwkSKey, nwkSKey);
    });
    m_pDevice->SetLoraKey(m_detector);
}

void CMVRadioDlg::ApplyOtaa()
{
    // Sixteen digits are the 8 bytes of an identifier and 32 the 16 bytes of the key, the same
    // forms in which ShowOtaa displays them.
    const QString devEui = m_devEui->text();
    const QString joinEui = m_joinEui->text();
    const QString appKey = m_appKey->text();
    if (devEui.size() != 16 || joinEui.size() != 16 || appKey.size() != 32) {
        AppMessageBox(this, LoadStr(kStringKeyLength), MB_OK | MB_ICONWARNING);
        return;
    }
    if (!IsHexText(devEui, 16) || !IsHexText(joinEui, 16) || !IsHexText(appKey, 32)) {
        AppMessageBox(this, LoadStr(kStringNotHex), MB_OK | MB_ICONWARNING);
        return;
    }
    int64_t delay1 = 0, delay2 = 0, joins = 0;
    if (!ReadFieldInteger(this, m_joinDelay1->text(), 0, 0xFFFF, delay1)
        || !ReadFieldInteger(this, m_joinDelay2->text(), 0, 0xFFFF, delay2)
        || !ReadFieldInteger(this, m_joins->text(), 0, 0xFFFF, joins))
        return;
    // Worked out before the change runs, so that the firmware version is not asked for while the
    // state is locked. Without the acknowledgement feature the bit is cleared whatever the buttons
    // show.
    const bool ack = Feature(kFeatureAck) && m_ackOn->isChecked();
    ChangeRadio([&](RADIO_SETTINGS& radio) {
        constexpr size_t o = RADIO_SETTINGS::Otaa;
        radio.setU16(o + RADIO_SETTINGS::OtaaJoinDelay1, uint16_t(delay1));
        radio.setU16(o + RADIO_SETTINGS::OtaaJoinDelay2, uint16_t(delay2));
        radio.setU16(o + RADIO_SETTINGS::OtaaJoins, uint16_t(joins));
        // The same byte holds the OTAA and P2P bits, so only the acknowledgement bit may be
        // altered: 0x05 becomes 0x07 with it on and stays 0x05 with it off.
        uint8_t flags = radio.u8(o + RADIO_SETTINGS::OtaaOptions);
        flags = ack ? uint8_t(flags | kFlagAck) : uint8_t(flags & ~kFlagAck);
        radio.setU8(o + RADIO_SETTINGS::OtaaOptions, flags);
        PutHex(radio, o + RADIO_SETTINGS::OtaaDevEui, devEui);
        PutHex(radio, o + RADIO_SETTINGS::OtaaJoinEui, joinEui);
        PutHex(radio, o + RADIO_SETTINGS::OtaaAppKey, appKey);
    });
    m_pDevice->SetLoraOTAA(m_detector);
}

// The switches below send the whole OTAA block as the session holds it; before that block was
// read it would carry zeros for the detector's identifiers and key, so they only act once it
// has been read (UpdateEnabling keeps them disabled until then).
void CMVRadioDlg::OnJoinMode(bool otaaClicked)
{
    if (Radio().u8(RADIO_SETTINGS::OtaaRead) == 0)
        return;
    // The click has already toggled its own box; the other one gets the opposite, so exactly one
    // is ticked and unticking ABP chooses OTAA. setChecked emits no clicked signal, so this
    // handler is not entered again.
    if (otaaClicked)
        m_abp->setChecked(!m_otaa->isChecked());
    else
        m_otaa->setChecked(!m_abp->isChecked());
    const bool otaa = m_otaa->isChecked();
    ChangeRadio([otaa](RADIO_SETTINGS& radio) {
        const size_t at = RADIO_SETTINGS::Otaa + RADIO_SETTINGS::OtaaOptions;
        const uint8_t flags = radio.u8(at);
        radio.setU8(at, otaa ? uint8_t(flags | kFlagOtaa) : uint8_t(flags & ~kFlagOtaa));
    });
    m_pDevice->SetLoraOTAA(m_detector);
}

void CMVRadioDlg::OnAcknowledgement()
{
    if (Radio().u8(RADIO_SETTINGS::OtaaRead) == 0)
        return;
    // Both buttons of the pair lead here, and the state of the "on" button alone tells the choice.
    const bool ack = Feature(kFeatureAck) && m_ackOn->isChecked();
    ChangeRadio([ack](RADIO_SETTINGS& radio) {
        const size_t at = RADIO_SETTINGS::Otaa + RADIO_SETTINGS::OtaaOptions;
        const uint8_t flags = radio.u8(at);
        radio.setU8(at, ack ? uint8_t(flags | kFlagAck) : uint8_t(flags & ~kFlagAck));
    });
    m_pDevice->SetLoraOTAA(m_detector);
}

void CMVRadioDlg::OnWanP2p()
{
    if (Radio().u8(RADIO_SETTINGS::OtaaRead) == 0)
        return;
    // As with the acknowledgement, one button's state gives the choice. The groups on the page are
    // not rearranged here; ShowModeGroups does that when an OTAA or device-information answer
    // arrives.
    const bool p2p = m_p2p->isChecked();
    ChangeRadio([p2p](RADIO_SETTINGS& radio) {
        const size_t at = RADIO_SETTINGS::Otaa + RADIO_SETTINGS::OtaaOptions;
        const uint8_t flags = radio.u8(at);
        radio.setU8(at, p2p ? uint8_t(flags | kFlagP2p) : uint8_t(flags & ~kFlagP2p));
    });
    m_pDevice->SetLoraOTAA(m_detector);
    // Posted after the switch has been handed over. Its answer reaches ShowLinkInfo, which also
    // starts timer 1 again.
    m_pDevice->PostCommand(m_detector, NfcCmd::GetLORAInfo);
}

// ---- Estimate and enabling -------------------------------------------------------------------------

void CMVRadioDlg::EstimateBatteryLife()
{
    // Uses the values in the controls, not those in the session, so the user sees the effect of a
    // choice before sending it.
    const int period = AtoI(m_period->text());
    double sum = 0;
    int counted = 0;
    for (Channel& ch : m_channels) {
        ch.estimate->setText(QStringLiteral("0"));
        // A channel passed over keeps the 0 just set and does not enter the mean: 2 and 4 years
        // with the third channel off give 3.00 years.
        if (period <= 0 || !ch.enabled->isChecked() || AtoI(ch.frequency->text()) == 0)
            continue;
        const double years = BatteryLifeYears(period, ComboData(ch.spreading), ComboData(ch.power));
        // The formula turns negative from spreading factor 18 on; the combo offers 7 … 12, for
        // which it stays positive.
        if (years < 0)
            continue;
        // The days are cut off, not rounded: 1.5 years are shown as 547 days.
        ch.estimate->setText(FormatString("%.2f years (%d days)", years, int(years * 365)));
        sum += years;
        ++counted;
    }
    m_mean->setText(counted > 0 ? FormatString("%.2f years", sum / counted) : QStringLiteral("0"));
}

void CMVRadioDlg::UpdateEnabling()
{
    const uint8_t options = m_pDevice->GetIdentity().firmwareFlags;
    const bool euBand = Feature(kFeatureEuBand) && (options & kOptionEuBand) != 0;
    // With firmware marked for the EU band the frequencies, the switches of all three channels and
    // the receive and join fields can be changed only in manufacturer mode.
    const bool locked = !m_pDevice->GetManufacturerMode() && euBand;
    const RADIO_SETTINGS radio = Radio();
    const bool otaaRead = radio.u8(RADIO_SETTINGS::OtaaRead) != 0;
    const bool p2p = P2pMode(radio);

    EnableIds({1243, 1055, 1028, 1246, 1056, 1029, 1249, 1057}, !locked);
    // Channel 1's check stays off in P2P mode.
    EnableIds({1027}, !locked && !p2p);
    // Goes by the OTAA check box as it stands, so the caller must have set that box before. The
    // join fields are in this list as well, so this call overrides what ShowOtaa enabled for them
    // just before.
    EnableIds({1277, 1069, 1278, 1065, 1266, 1061, 1267, 1062, 1271, 1066, 1272, 1067, 1273, 1068},
              !locked && Feature(kFeatureRx) && m_otaa->isChecked());
    EnableIds({1294, 1295}, otaaRead);
    EnableIds({1360, 1361}, otaaRead && Feature(kFeatureP2p));
    // The title is built from the plain string each time, so repeated calls do not add the band
    // mark twice.
    QString caption = LoadStrUtf8(kStringChannelGroup);
    if (euBand)
        caption += QStringLiteral(" (EU863-870)");
    m_channelGroup->setTitle(caption);
}

void CMVRadioDlg::showEvent(QShowEvent* event)
{
    CMVPage::showEvent(event);
    if (!isEnabled() || !m_pDevice)
        return;
    const RADIO_SETTINGS radio = Radio();
    if (radio.u8(RADIO_SETTINGS::OtaaRead) != 0 && Feature(kFeatureAck)) {
        // As the OTAA read has them: P2P mode has no acknowledgement.
        EnableIds({1337, 1338}, !P2pMode(radio));
        // In OTAA mode a join mode of 0 means that the detector has not joined, as ShowOtaa reads
        // it too, and the timer is then left alone.
        const bool waitingForJoin = OtaaMode() && radio.u8(RADIO_SETTINGS::Otaa + RADIO_SETTINGS::OtaaJoinMode) == 0;
        // Waits one period and a second more: a period of 60 gives 61000 ms.
        if (!waitingForJoin)
            m_timers[1]->start(int(radio.u16(RADIO_SETTINGS::Period)) * 1000 + 1000);
    }
}

void CMVRadioDlg::OnActivatePage()
{
    // One command is enough when the radio block is unread, since ShowRadio asks for the OTAA
    // block once that answer is in. The owed OTAA read is posted from here only when the radio
    // block is already held.
    if (Radio().u8(RADIO_SETTINGS::RadioRead) == 0)
        m_pDevice->PostCommand(m_detector, NfcCmd::GetRadio);
    else if (m_otaaReadOwed && Radio().u8(RADIO_SETTINGS::OtaaRead) == 0 && Feature(kFeatureRx))
        m_pDevice->PostCommand(m_detector, NfcCmd::GetLoraOTAA);
    UpdateEnabling();
}

BOOL CMVRadioDlg::OnOperationStart(int kind)
{
    // Has to be noted now, because the flag can be cleared by the time the operation ends.
    m_otaaReadAtStart = Radio().u8(RADIO_SETTINGS::OtaaRead) != 0;
    return CMVPage::OnOperationStart(kind);
}

// The work-mode switches act only on a read OTAA block; a log download or a firmware update
// ends by reconnecting, which forgets that the block was read, so without this read they would
// stay grey after a procedure that left them usable at its start.
BOOL CMVRadioDlg::OnOperationEnd(int kind)
{
    const BOOL done = CMVPage::OnOperationEnd(kind);
    if (m_otaaReadAtStart && Radio().u8(RADIO_SETTINGS::OtaaRead) == 0 && Feature(kFeatureRx)) {
        // The debt outlives a failed read: only a successful OTAA answer clears it in
        // OnCommandDone, and until then OnActivatePage can ask again.
        m_otaaReadOwed = true;
        m_pDevice->PostCommand(m_detector, NfcCmd::GetLoraOTAA);
    }
    m_otaaReadAtStart = false;
    return done;
}

// ---- Decoded answers ---------------------------------------------------------------------------------

BOOL CMVRadioDlg::OnCommandDone(CNFC_Command* command)
{
    // A failed command leaves the controls as they were. It does not start a timer again either,
    // so a failed link-information read ends the polling.
    if (!command || command->result != 1)
        return TRUE;
    switch (command->code) {
    case NfcCmd::GetDeviceInfo:
        ShowFeatureGroups();
        break;
    case NfcCmd::GetRadio:
        ShowRadio();
        break;
    case NfcCmd::GetLoraKey:
        ShowKeys();
        break;
    case NfcCmd::GetLoraOTAA:
        m_otaaReadOwed = false;
        ShowOtaa();
        break;
    case NfcCmd::OTAARejoin:
        // Waits for the second join delay and a second more, so a delay of 6000 ms has timer 0
        // read the status after 7000 ms. In ABP mode there is no join to wait for.
        if (OtaaMode())
            m_timers[0]->start(int(Radio().u16(RADIO_SETTINGS::Otaa + RADIO_SETTINGS::OtaaJoinDelay2)) + 1000);
        break;
    case NfcCmd::GetLORAInfo:
        ShowLinkInfo();
        break;
    default:
        break;
    }
    return TRUE;
}

// A device-information read comes again after many group commands (the firmware version is
// asked anew): the groups it shows by the firmware's features are shown as the work mode has
// them, which that read does not change, so that P2P mode hides what it hides after it too.
void CMVRadioDlg::ShowFeatureGroups()
{
    UpdateEnabling();
    // Without the feature P2pMode is false whatever the options byte holds, so the WAN button is
    // set to match what ShowModeGroups then shows.
    if (!Feature(kFeatureP2p)) {
        m_wan->setChecked(true);
        EnableIds({1360, 1361}, false);
    }
    ShowModeGroups(Radio());
}

void CMVRadioDlg::ShowModeGroups(const RADIO_SETTINGS& radio)
{
    const bool rx = Feature(kFeatureRx);
    const bool p2p = P2pMode(radio);
    ShowIds(kWorkModeIds, rx);
    ShowIds(kChannels23Ids, !p2p);
    ShowIds(kKeyGroupIds, !p2p);
    // Must follow the work-mode list, which contains these two boxes and has just shown them: in
    // P2P mode the group stays on the page without the choice between ABP and OTAA.
    ShowIds({1294, 1295}, !p2p && rx);
    ShowIds(kRx2WindowIds, !p2p && rx);
    ShowIds(kRxSettingsIds, !p2p && rx);
    ShowIds(kOtaaGroupIds, !p2p && rx);
    // P2P mode closes the bandwidth and the coding rate but opens the address, even where ShowOtaa
    // has just disabled it for OTAA. ShowOtaa therefore calls this method after its own enabling.
    EnableIds({1063, 1064}, !p2p);
    if (p2p)
        EnableIds({1252}, true);
}

void CMVRadioDlg::ShowRadio()
{
    const RADIO_SETTINGS radio = Radio();
    Select(m_bandwidth, radio.u8(RADIO_SETTINGS::Bandwidth));
    Select(m_codingRate, radio.u8(RADIO_SETTINGS::CodingRate));
    // Eight digits with leading zeros, 0x1A2B as "00001a2b", a form that ApplyRadio accepts
    // unchanged.
    m_address->setText(QStringLiteral("%1").arg(radio.u32(RADIO_SETTINGS::Address), 8, 16, QLatin1Char('0')));
    m_period->setText(QString::number(radio.u16(RADIO_SETTINGS::Period)));
    for (int c = 0; c < 3; ++c) {
        Channel& ch = m_channels[size_t(c)];
        const size_t at = RADIO_SETTINGS::ChannelOffset(c);
        ch.enabled->setChecked(radio.u8(at + RADIO_SETTINGS::ChannelEnabled) != 0);
        ch.frequency->setText(QString::number(radio.u32(at + RADIO_SETTINGS::ChannelFreq)));
        Select(ch.power, radio.u8(at + RADIO_SETTINGS::ChannelPower));
        Select(ch.spreading, radio.u8(at + RADIO_SETTINGS::ChannelScatter));
    }
    // Filled whatever the firmware, because ApplyRadio reads this field every time and needs a
    // number in it.
    m_rx2Frequency->setText(QString::number(radio.u32(RADIO_SETTINGS::Rx2Frequency)));
    if (Feature(kFeatureRx)) {
        m_rx1Delay->setText(QString::number(radio.u16(RADIO_SETTINGS::Rx1Delay)));
        m_rx2Delay->setText(QString::number(radio.u16(RADIO_SETTINGS::Rx2Delay)));
        Select(m_receiveWindow, radio.u8(RADIO_SETTINGS::ReceiveWindow));
        Select(m_rx2Spreading, radio.u8(RADIO_SETTINGS::Rx2Sf));
        // Counts the OTAA block as unread before asking for it, so the mode switches wait for the
        // fresh one. ShowOtaa completes the page when that answer arrives.
        ChangeRadio([](RADIO_SETTINGS& r) { r.setU8(RADIO_SETTINGS::OtaaRead, 0); });
        m_pDevice->PostCommand(m_detector, NfcCmd::GetLoraOTAA);
    }
    // Needed here because setting the controls from code emits none of the signals that start an
    // estimate.
    EstimateBatteryLife();
}

void CMVRadioDlg::ShowKeys()
{
    const RADIO_SETTINGS radio = Radio();
    m_appSKey->setText(KeyText(radio, RADIO_SETTINGS::AppSKey));
    m_nwkSKey->setText(KeyText(radio, RADIO_SETTINGS::NwkSKey));
}

void CMVRadioDlg::ShowOtaa()
{
    const RADIO_SETTINGS radio = Radio();
    constexpr size_t o = RADIO_SETTINGS::Otaa;
    m_devEui->setText(Hex(radio.data() + o + RADIO_SETTINGS::OtaaDevEui, 8));
    m_joinEui->setText(Hex(radio.data() + o + RADIO_SETTINGS::OtaaJoinEui, 8));
    m_appKey->setText(Hex(radio.data() + o + RADIO_SETTINGS::OtaaAppKey, 16));
    m_joinDelay1->setText(QString::number(radio.u16(o + RADIO_SETTINGS::OtaaJoinDelay1)));
    m_joinDelay2->setText(QString::number(radio.u16(o + RADIO_SETTINGS::OtaaJoinDelay2)));
    m_joins->setText(QString::number(radio.u16(o + RADIO_SETTINGS::OtaaJoins)));
    const uint8_t flags = radio.u8(o + RADIO_SETTINGS::OtaaOptions);
    const bool otaa = (flags & kFlagOtaa) != 0;
    // The join mode counts only together with the OTAA bit; in ABP mode there is nothing to join,
    // and the status reads "Joined".
    const bool notJoined = otaa && radio.u8(o + RADIO_SETTINGS::OtaaJoinMode) == 0;
    m_status->setText(notJoined ? QStringLiteral("Not joined") : QStringLiteral("Joined"));
    // Setting the boxes and buttons from code emits no clicked signal, so showing an answer does
    // not send the block back to the detector.
    m_abp->setChecked(!otaa);
    m_otaa->setChecked(otaa);
    const bool ack = Feature(kFeatureAck) && (flags & kFlagAck) != 0;
    (ack ? m_ackOn : m_ackOff)->setChecked(true);
    // ABP works with the typed address and session keys, OTAA with the identifiers, the key and
    // the join fields, so the set of the other mode is closed.
    EnableIds({1252, 1258, 1259, 1260}, !otaa);
    EnableIds({1268, 1269, 1270, 1271, 1066, 1272, 1067, 1273, 1068, 1274}, otaa);
    const bool p2p = P2pMode(radio);
    EnableIds({1337, 1338}, radio.u8(RADIO_SETTINGS::OtaaRead) != 0 && Feature(kFeatureAck) && !p2p);
    // Without acknowledgement, or before the join, the old figures are removed and the polling
    // stops. Otherwise the first read comes after the second receive delay, and ShowLinkInfo sets
    // the later intervals.
    if (!ack || notJoined) {
        m_info->clear();
        m_timers[1]->stop();
    } else {
        m_timers[1]->start(int(radio.u16(RADIO_SETTINGS::Rx2Delay)));
    }
    // Comes after m_otaa has been set, since the receive and join fields are enabled by that box.
    UpdateEnabling();
    (p2p ? m_p2p : m_wan)->setChecked(true);
    ShowModeGroups(radio);
}

void CMVRadioDlg::ShowLinkInfo()
{
    std::array<uint8_t, 12> info{};
    uint16_t period = 0;
    {
        // The figures and the period are copied under one lock, which is released before the text
        // is built and the timer started.
        auto lock = m_pDevice->LockState();
        info = m_pDevice->State().loraInfo;
        period = m_pDevice->State().radio.u16(RADIO_SETTINGS::Period);
    }
    // The least significant byte comes first: the bytes 01 02 00 00 are 0x0201, which is 513. The
    // reads at 4 and 8 take the last eight of the twelve bytes.
    auto u32 = [&info](size_t at) {
        return uint32_t(info[at]) | uint32_t(info[at + 1]) << 8 | uint32_t(info[at + 2]) << 16 | uint32_t(info[at + 3]) << 24;
    };
    // The two casts restore the sign: the bytes 9C FF make 0xFF9C, which is -100 as a signed
    // 16-bit number.
    const int rssi = int16_t(uint16_t(info[0] | info[1] << 8));
    const int snr = int16_t(uint16_t(info[2] | info[3] << 8));
    const QString text = FormatString("%s\r\nRSSI=%d\r\nSNR=%d\r\nCountUp=%u\r\nCountDown=%u",
                                      CDateTime::Now().FormatDmyHms(false).toUtf8().constData(), rssi, snr,
                                      u32(4), u32(8));
    m_info->setPlainText(QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    // This start keeps the polling going, one second slower than the radio's period: 60 gives
    // 61000 ms.
    m_timers[1]->start((int(period) + 1) * 1000);
}
