/*
 * Turns device input into events for registered parties. Init wires the device, unit factory,
 * graphic device and scene, then resets state. Update drains the device for two frames and
 * afterwards runs one update per capability. Registrations are shared ListenerEntry objects kept
 * in three lists, high priority first. Deliver walks a snapshot of those lists: native listeners
 * get the event bits by pointer, and script units get named Lua handlers. Whatever a party
 * consumes is withheld from later parties. Key state is a 256-bit array of eight 32-bit words,
 * kept up to date before any delivery.
 */
#include "KVInput.h"

#include "../KVLua/IKVLua.h"
#include "../graphics/IKVGraphicDevice.h"
#include "../units/IKVUnit.h"
#include "../units/IKVUnitFactory.h"
#include "../units/KVUnit.h"
#include "IKVLog.h"
#include "IKVProperties.h"
#include "KVCore.h"
#include "KVFormat.h"
#include "KVInputEvents.h"

namespace kvl {

namespace {

// Gives 0 for a null unit or one with no KVUnit behind it. The serial tells a target apart from a
// later unit at the same index.
uint32_t UnitSerial(IKVUnit* unit) {
    KVUnit* object = unit ? unit->GetUnit() : nullptr;
    return object ? object->GetSerial() : 0;
}

// When "Commands" is on, each event of this code, down or up, that comes while code 17 is held
// flips command mode.
constexpr uint8_t kCommandKey = 'z';
constexpr uint8_t kCommandModifier = 17;

// Pairs event bits with script handler names. Deliver is given the counts 2 and 1 to match these
// arrays.
const KVInput::HandlerRow kKeyHandlers[] = {{KVINPUT_KEY_DOWN, "OnKeyDown"}, {KVINPUT_KEY_UP, "OnKeyUp"}};
const KVInput::HandlerRow kCharHandlers[] = {{KVINPUT_KEY_CHAR, "OnKeyChar"}};

// The value a native listener gets for an argument: integers and indexes as
// they are, texts as 0.
int32_t NativeValue(const std::vector<KVInput::EventArgument>& arguments, size_t position) {
    // Kind 2 is text, which a native listener cannot take as an integer. Positions past the end
    // also give 0.
    if (position >= arguments.size() || arguments[position].kind == 2) return 0;
    return arguments[position].value;
}

} // namespace

KVInput::KVInput() { m_scene = &m_sceneStandIn; }

KVInput::~KVInput() { ClearLists(); }

int32_t KVInput::QueryInterface(const KVInterfaceId& id, void** out) {
    // Only IKVInput is answered. Any other id clears *out and reports KV_NOT_SUPPORTED.
    if (id == IID_IKVInput) return AnswerInterface(static_cast<IKVInput*>(this), out);
    if (out) *out = nullptr;
    return KV_NOT_SUPPORTED;
}

int32_t KVInput::Init(int32_t phase) {
    if (phase == 1) {
        // Each lookup replaces a member only when the core answers, so a value given earlier
        // through a setter survives otherwise.
        if (auto* units = QueryCoreInterface<IKVUnitFactory>(IID_IKVUnitFactory)) m_units = units;
        if (auto* device = QueryCoreInterface<IKVInputDevice>(IID_IKVInputDevice)) m_device = device;
        if (auto* graphic = QueryCoreInterface<IKVGraphicDevice>(IID_IKVGraphicDevice)) m_graphic = graphic;
        if (auto* scene = QueryCoreInterface<IKVInputScene>(IID_IKVInputScene)) m_scene = scene;
        m_sceneStandIn.SetGraphicDevice(m_graphic);
        if (IKVLua* lua = GetLuaBinding()) lua->RegisterLibrary("KVInput", this);
        for (uint32_t& word : m_keyState) word = 0;
        m_state = InputState{};
        m_maxPadIndex = 4;
        m_commands = false;
        m_logLeftClicks = false;
        m_commandMode = false;
    } else if (phase == 2) {
        DeclareProperties();
        m_pointerOutside = 0;
        m_buttons = 0;
        m_caps = m_device ? m_device->GetCaps() : 0;
        // The first two Updates after phase 2 only drain the device and deliver nothing.
        m_flushCountdown = 2;
    }
    return KV_OK;
}

void KVInput::DeclareProperties() {
    IKVProperties* properties = QueryCoreInterface<IKVProperties>(IID_IKVProperties);
    // The core's properties interface wins. SetPropertiesInterface is the fallback, and with
    // neither nothing is declared.
    if (!properties) properties = m_properties;
    if (!properties) return;
    properties->DeclareProperty(
        DescribeProperty(&m_commands, PROPERTY_BOOLEAN, "Commands", "Commands", "Input", kCommandsId));
    properties->DeclareProperty(DescribeProperty(&m_logLeftClicks, PROPERTY_BOOLEAN, "Log left clicks",
                                                 "LogLeftClicks", "Input", kLogLeftClicksId));
}

int32_t KVInput::Release(int32_t phase) {
    if (phase == 2) ClearLists();
    return KV_OK;
}

int32_t KVInput::Update(float dt) {
    // Without a device every frame reports 1.
    if (!m_device) return 1;
    // During the countdown pointer, key and touch reports are read into locals and dropped, so
    // input queued before startup never reaches a party. Gamepads are not drained.
    if (m_flushCountdown > 0) {
        --m_flushCountdown;
        if (m_caps & KVINPUT_CAP_POINTER) {
            KVPointerState pointer;
            m_device->GetPointerState(&pointer);
        }
        if (m_caps & KVINPUT_CAP_KEYBOARD) {
            KVKeyEvents keys;
            m_device->GetKeyEvents(&keys);
        }
        if (m_caps & KVINPUT_CAP_TOUCHES) {
            std::vector<KVTouchRecord> touches;
            m_device->GetTouches(&touches);
        }
        return KV_OK;
    }
    // Runs in a fixed order each frame: pads, pointer, keys, touches.
    if (m_caps & KVINPUT_CAP_GAMEPADS) UpdatePads(dt);
    if (m_caps & KVINPUT_CAP_POINTER) UpdatePointer();
    if (m_caps & KVINPUT_CAP_KEYBOARD) UpdateKeys();
    if (m_caps & KVINPUT_CAP_TOUCHES) UpdateTouches();
    return KV_OK;
}

// ---- Priority lists ----

std::vector<KVInput::EntryPtr> KVInput::Snapshot() const {
    std::vector<EntryPtr> entries;
    // Copies the shared pointers, so an entry erased by a handler stays alive until the walk ends.
    for (const EntryList& list : m_lists) entries.insert(entries.end(), list.begin(), list.end());
    return entries;
}

// Matches by pointer identity, scanning high, normal and low in that order.
bool KVInput::Locate(const ListenerEntry* entry, int32_t* list, size_t* position) const {
    for (int32_t l = 0; l < 3; ++l) {
        for (size_t p = 0; p < m_lists[l].size(); ++p) {
            if (m_lists[l][p].get() != entry) continue;
            *list = l;
            *position = p;
            return true;
        }
    }
    return false;
}

size_t KVInput::CountEntries(int32_t priority) const {
    // Out-of-range priorities count as empty lists.
    return priority >= 0 && priority < 3 ? m_lists[priority].size() : 0;
}

void KVInput::EraseEntry(int32_t list, size_t position, bool unitGoing) {
    // Holds a reference before the erase so that removed can still be set. A running Deliver reads
    // that flag from its snapshot.
    EntryPtr entry = m_lists[list][position];
    m_lists[list].erase(m_lists[list].begin() + std::ptrdiff_t(position));
    entry->removed = true;
    // Each entry with a unit holds one place in the unit's listener list;
    // a unit that outlives its entry must not call back into this module.
    if (!unitGoing && entry->unit) entry->unit->RemoveListener(this);
}

void KVInput::ClearLists() {
    // Erasing from the back keeps positions valid. unitGoing is false, so each unit is asked to
    // drop its link.
    for (int32_t l = 0; l < 3; ++l) {
        while (!m_lists[l].empty()) EraseEntry(l, m_lists[l].size() - 1, false);
    }
}

// A listener that answers IID_IKVUnit is tied to that unit. Registering the same listener and unit
// again ORs the masks instead of adding an entry. New entries always go to the end of the normal
// list.
int32_t KVInput::AddListener(uint32_t mask, IKVInputListener* listener) {
    void* answer = nullptr;
    IKVUnit* unit = nullptr;
    if (listener && listener->QueryInterface(IID_IKVUnit, &answer) == KV_OK) unit = static_cast<IKVUnit*>(answer);
    for (EntryList& list : m_lists) {
        for (EntryPtr& entry : list) {
            if (entry->listener == listener && entry->unit == unit) {
                entry->mask |= mask;
                return KV_OK;
            }
        }
    }
    auto entry = std::make_shared<ListenerEntry>();
    entry->mask = mask;
    entry->listener = listener;
    entry->unit = unit;
    entry->target = unit;
    entry->targetIndex = unit ? unit->GetIndex() : -1;
    entry->kind = ENTRY_NATIVE;
    m_lists[PRIORITY_NORMAL].push_back(entry);
    if (unit) unit->AddListener(this);
    return KV_OK;
}

// Removes only the first matching entry and returns KV_NOT_FOUND when none matches.
int32_t KVInput::RemoveListener(IKVInputListener* listener) {
    for (int32_t l = 0; l < 3; ++l) {
        for (size_t p = 0; p < m_lists[l].size(); ++p) {
            if (m_lists[l][p]->listener != listener) continue;
            EraseEntry(l, p, false);
            return KV_OK;
        }
    }
    return KV_NOT_FOUND;
}

// Called while the unit goes away. Only its first entry is erased, and no RemoveListener call goes
// back to the unit. The result is KV_OK even when nothing matched.
int32_t KVInput::UnlinkUnit(IKVUnit* unit, int32_t) {
    for (int32_t l = 0; l < 3; ++l) {
        for (size_t p = 0; p < m_lists[l].size(); ++p) {
            if (m_lists[l][p]->unit != unit) continue;
            EraseEntry(l, p, true);
            return KV_OK;
        }
    }
    return KV_OK;
}

int32_t KVInput::OnUnitChanged(IKVUnit*, int32_t) { return KV_OK; }

// A null unit gives KV_INVALID. When the unit already has a script entry its mask is ORed in and
// target is ignored. Otherwise target defaults to the unit, and its index and serial are recorded
// for LiveTarget.
int32_t KVInput::RegisterScriptListener(IKVUnit* unit, uint32_t mask, IKVUnit* target) {
    if (!unit) return KV_INVALID;
    for (EntryList& list : m_lists) {
        for (EntryPtr& entry : list) {
            if (entry->kind == ENTRY_SCRIPT && entry->unit == unit) {
                entry->mask |= mask;
                return KV_OK;
            }
        }
    }
    auto entry = std::make_shared<ListenerEntry>();
    entry->mask = mask;
    entry->unit = unit;
    entry->target = target ? target : unit;
    entry->targetIndex = entry->target->GetIndex();
    entry->targetSerial = UnitSerial(entry->target);
    entry->kind = ENTRY_SCRIPT;
    m_lists[PRIORITY_NORMAL].push_back(entry);
    unit->AddListener(this);
    return KV_OK;
}

// Entries without a unit are skipped. The index is the unit's current one, read at call time.
int32_t KVInput::UnregisterUnit(int32_t unitIndex) {
    for (int32_t l = 0; l < 3; ++l) {
        for (size_t p = 0; p < m_lists[l].size(); ++p) {
            IKVUnit* unit = m_lists[l][p]->unit;
            if (!unit || unit->GetIndex() != unitIndex) continue;
            EraseEntry(l, p, false);
            return KV_OK;
        }
    }
    return KV_NOT_FOUND;
}

// A unit already in the asked list stays where it is. Entering the high list puts the entry in
// front, so the latest promoted unit is served first: with A, B high, promoting C gives C, A, B.
// Normal and low append.
int32_t KVInput::SetPriority(IKVUnit* unit, int32_t priority) {
    if (priority < 0 || priority > 2) return KV_INVALID;
    for (int32_t l = 0; l < 3; ++l) {
        for (size_t p = 0; p < m_lists[l].size(); ++p) {
            if (m_lists[l][p]->unit != unit) continue;
            if (l == priority) return KV_OK;
            EntryPtr entry = m_lists[l][p];
            m_lists[l].erase(m_lists[l].begin() + std::ptrdiff_t(p));
            EntryList& to = m_lists[priority];
            if (priority == PRIORITY_HIGH)
                to.insert(to.begin(), entry);
            else
                to.push_back(entry);
            return KV_OK;
        }
    }
    return KV_NOT_FOUND;
}

// ---- Delivery of key and gamepad events ----

bool KVInput::EntryAccepts(const ListenerEntry& entry) {
    // A listener reporting unit index -1 has no unit to check. Otherwise that unit must exist, be
    // enabled, and be visible unless the listener wants hidden input.
    if (entry.listener) {
        int32_t index = entry.listener->GetUnitIndex();
        if (index != -1) {
            IKVUnit* unit = m_units ? m_units->GetUnit(index) : nullptr;
            if (!unit || !unit->IsEnabled()) return false;
            if (!m_scene->IsVisible(unit) && !entry.listener->WantsHiddenInput()) return false;
        }
    }
    return !entry.unit || entry.unit->IsEnabled();
}

bool KVInput::StillServed(const Target& t) {
    // Gone as every lookup counts it, or under a parent gone
    // (KVUnit::IsGoneWithTree).
    auto live = [](IKVUnit* unit) { return !KVUnit::IsGoneWithTree(unit); };
    // The same test as EntryAccepts, plus the gone-with-tree check. Without a unit factory the
    // listener's unit is not checked.
    if (t.listener && m_units) {
        const int32_t index = t.listener->GetUnitIndex();
        IKVUnit* unit = index != -1 ? m_units->GetUnit(index) : nullptr;
        if (index != -1 && (!unit || !live(unit) || !unit->IsEnabled() ||
                            (!m_scene->IsVisible(unit) && !t.listener->WantsHiddenInput())))
            return false;
    }
    if (t.unit && (!live(t.unit) || !t.unit->IsEnabled())) return false;
    // An entry without a target passes.
    return !t.target || live(t.target);
}

IKVUnit* KVInput::LiveTarget(const ListenerEntry& entry) {
    // A target that is the entry's own unit needs no lookup, since a unit going away takes its
    // entry with it.
    if (!entry.target || entry.target == entry.unit) return entry.unit;
    // The target holds no link to this module: it is looked up again, so
    // that a target that went away is never called.
    IKVUnit* now = m_units ? m_units->GetUnit(entry.targetIndex) : nullptr;
    // If the target was closed and a new unit got its index and even its address, the pointer
    // still matches but the serial differs, so null is returned.
    if (!now || now != entry.target || UnitSerial(now) != entry.targetSerial) return nullptr;
    return now;
}

void KVInput::Deliver(uint32_t mask, const std::vector<EventArgument>& arguments, const HandlerRow* rows,
                      size_t rowCount) {
    // Handlers may register, unregister or close units: the walk goes over
    // the entries as they stood, skipping those taken off meanwhile.
    for (const EntryPtr& entry : Snapshot()) {
        // Once every bit is consumed, no later party is visited.
        if (!mask) return;
        if (entry->removed || !EntryAccepts(*entry)) continue;
        // e holds only the bits both this entry and the event still carry.
        uint32_t e = entry->mask & mask;
        if (!e) continue;
        if (entry->listener) {
            // The listener may clear bits in e to consume them. Its second value is 0 unless the
            // event has at least two arguments.
            entry->listener->OnInput(&e, NativeValue(arguments, 0),
                                     arguments.size() >= 2 ? NativeValue(arguments, 1) : 0);
            // The bits the listener left are kept, and bits it never subscribed pass through. With
            // mask 0b11, entry mask 0b01 and e cleared, mask becomes 0b10.
            mask = e | (mask & ~entry->mask);
            continue;
        }
        // Each row whose bit this entry wants calls its handler on the live target, and a true
        // result clears that bit for later parties. The rows stop once the entry is taken off or
        // its target is gone.
        for (size_t r = 0; r < rowCount; ++r) {
            if (!(e & rows[r].bit)) continue;
            if (entry->removed) break;
            IKVUnit* target = LiveTarget(*entry);
            if (!target) break;
            if (CallScriptHandler(target, rows[r].name, arguments)) mask &= ~rows[r].bit;
        }
    }
}

bool KVInput::CallScriptHandler(IKVUnit* unit, const char* handler, const std::vector<EventArgument>& arguments) {
    IKVLua* lua = GetLuaBinding();
    if (!lua || !unit) return false;
    for (const EventArgument& argument : arguments) {
        // Arguments are pushed in order. Indexes become 1-based for Lua, except INT32_MAX, which
        // would overflow and is pushed unchanged.
        if (argument.kind == 2)
            lua->PushString(argument.text.c_str());
        else if (argument.kind == 1)
            lua->PushInteger(argument.value < INT32_MAX ? argument.value + 1 : argument.value);
        else
            lua->PushInteger(argument.value);
    }
    int32_t results = 0;
    EventCall call;
    call.unit = unit;
    call.functionName = handler;
    call.argumentCount = int32_t(arguments.size());
    call.resultCount = &results;
    lua->CallEvent(&call);
    // No results means not consumed. With two results, -2 reads the first returned value. All
    // results are popped.
    if (results <= 0) return false;
    bool consumed = lua->ToBoolean(-results);
    lua->Pop(results);
    return consumed;
}

bool KVInput::CallUnitHandler(IKVUnit* unit, const char* handler, const int32_t* values, int32_t count,
                              uint8_t* stillEnabled) {
    // Preset to 1, so callers read "still enabled" even when no call happens.
    if (stillEnabled) *stillEnabled = 1;
    IKVLua* lua = GetLuaBinding();
    if (!lua || !unit) return false;
    for (int32_t i = 0; i < count; ++i) lua->PushInteger(values[i]);
    int32_t results = 0;
    EventCall call;
    call.unit = unit;
    call.functionName = handler;
    call.argumentCount = count;
    call.resultCount = &results;
    lua->CallEvent(&call);
    if (stillEnabled) *stillEnabled = call.stillEnabled;
    if (results <= 0) return false;
    bool consumed = lua->ToBoolean(-results);
    lua->Pop(results);
    return consumed;
}

void KVInput::LogLeftClick(const std::string& unitName, int32_t x, int32_t y, bool processed) {
    if (!m_logLeftClicks) return;
    IKVLog* log = GetLog();
    if (!log) return;
    std::string text = Format("Left click on {0} (x={1} y={2})", unitName, x, y);
    if (processed) text += " event processed";
    log->WriteStringLevel(text, KVLOG_INFO);
}

// ---- Keys ----

void KVInput::UpdateKeys() {
    KVKeyEvents events;
    // A false report from the device means nothing arrived this frame.
    if (!m_device->GetKeyEvents(&events)) return;
    for (const KVKeyEvent& key : events.keys) {
        // The code picks a word and a bit: code 65 sets bit 1 of word 2.
        uint32_t bit = 1u << (key.code & 31);
        if (key.down)
            m_keyState[key.code >> 5] |= bit;
        else
            m_keyState[key.code >> 5] &= ~bit;
        // Key state is already updated here, so IsKeyDown stays true in command mode. A 'z' that
        // enters command mode goes to CommandHook. A 'z' that leaves it is delivered as usual.
        if (m_commands) {
            if (key.code == kCommandKey && IsKeyDown(kCommandModifier)) m_commandMode = !m_commandMode;
            if (m_commandMode) {
                CommandHook(key);
                continue;
            }
        }
        std::vector<EventArgument> arguments(1);
        arguments[0].value = key.code;
        Deliver(key.down ? KVINPUT_KEY_DOWN : KVINPUT_KEY_UP, arguments, kKeyHandlers, 2);
    }
    // Each character gets two text arguments filled by DescribeKeyChar. Native listeners therefore
    // receive 0 and 0.
    for (uint32_t value : events.characters) {
        std::vector<EventArgument> arguments(2);
        arguments[0].kind = 2;
        arguments[1].kind = 2;
        DescribeKeyChar(value, &arguments[0].text, &arguments[1].text);
        Deliver(KVINPUT_KEY_CHAR, arguments, kCharHandlers, 1);
    }
}

// Key events of command mode stop here: no console stands behind it.
void KVInput::CommandHook(const KVKeyEvent&) {}

uint32_t KVInput::KeyCodeToChar(int32_t code) {
    // Only the low byte is passed: 0x141 becomes 0x41. Without a device the result is 0.
    return m_device ? m_device->KeyCodeToChar(uint8_t(uint32_t(code) & 0xffu)) : 0;
}

bool KVInput::GetMouseButtonState(int32_t number) const {
    // Buttons 1 to 3 map to bits 0 to 2 of m_buttons. Any other number reads as up.
    if (number < 1 || number > 3) return false;
    return (m_buttons >> (number - 1)) & 1u;
}

} // namespace kvl
