/*
 * Gives a unit shader parameters from a text description stored beside the shader file.
 * ReadShaderDescription reads "<shader path>.info", ParseShaderParamText splits it into named
 * lines, and each line becomes a four-value float parameter on the unit. Each parameter is
 * recorded in a KVShaderParamList entry with its parameter index and program location.
 * ApplyShaderParams sends the current values to the program that the list's slot points at, and a
 * change to any such parameter sends the whole list again. LoadShaderParams clears, reads and
 * applies in that order, while ReloadShaderParams only clears and reads.
 */
#include "KVShaderParams.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "../graphics/IKVGraphicDevice3D.h"
#include "../kernel/IKVFile.h"
#include "../kernel/IKVLog.h"
#include "../kernel/KVCore.h"
#include "../kernel/KVFormat.h"
#include "IKVShaderProgram.h"
#include "KVSerialize.h"
#include "KVUnit.h"
#include "KVUnitFactory.h"

namespace kvl {

namespace {

constexpr int32_t kNotifyValuesChanged = 14;
// A description is read whole; past this size the file is no description
// and is refused with a log line, as the script reader refuses its files.
constexpr uint32_t kMaxDescriptionSize = 64u * 1024u * 1024u;

// Base-10 strtol clamped to the int32 range, so "99999999999" becomes INT32_MAX; text without
// leading digits gives 0.
int32_t ParseLocation(const std::string& text) {
    errno = 0;
    long value = std::strtol(text.c_str(), nullptr, 10);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return int32_t(value);
}

// The shader parameters' change callback: the unit's list goes to its
// program again.
void ShaderParamChanged(IKVUnit* unit, void* user) {
    // user is the list given to AddParameter, so a change to one parameter sends every entry of
    // that list again.
    if (unit && user) unit->GetUnit()->ApplyShaderParams(*static_cast<KVShaderParamList*>(user));
}

} // namespace

// Each line has the form name, location, value, value, value, value. ';' skips the rest of the
// line, bytes below '!' (spaces, CR, controls) are dropped, and fields after the fourth value are
// ignored. For example, "Tint, 3, 1, 0.5 ; x" gives Tint at location 3 with values 1 and 0.5.
std::vector<KVShaderParamLine> ParseShaderParamText(const std::string& text) {
    std::vector<KVShaderParamLine> lines;
    std::vector<std::string> fields;
    std::string field;
    bool comment = false;
    auto endLine = [&]() {
        fields.push_back(field);
        // fields always holds at least the field just pushed; a line whose name is empty, such as
        // a blank or comment-only line, is skipped.
        if (!fields[0].empty()) {
            KVShaderParamLine line;
            line.name = fields[0];
            if (fields.size() > 1) line.location = ParseLocation(fields[1]);
            for (size_t k = 2; k < fields.size() && k < 6; ++k) line.values[k - 2] = std::strtof(fields[k].c_str(), nullptr);
            lines.push_back(line);
        }
        fields.clear();
        field.clear();
        comment = false;
    };
    for (char c : text) {
        if (c == '\n') {
            endLine();
            continue;
        }
        if (comment) continue;
        if (c == ';') {
            comment = true;
        } else if (c == ',') {
            fields.push_back(field);
            field.clear();
        } else if (uint8_t(c) >= uint8_t('!')) {
            field += c;
        }
    }
    // Ends a last line that has no LF.
    endLine();
    return lines;
}

KVShaderParamList* KVUnit::NewShaderParamList(IKVShaderProgram** program) {
    auto* list = new KVShaderParamList;
    list->program = program;
    return list;
}

void KVUnit::FreeShaderParamList(KVShaderParamList* list) { delete list; }

void KVUnit::ApplyShaderParams(const KVShaderParamList& list) {
    // The list holds a pointer to the caller's program slot, so it uses whatever program that slot
    // holds at the time of the call.
    IKVShaderProgram* program = list.program ? *list.program : nullptr;
    if (!program || !m_parameters) return;
    for (const KVShaderParamEntry& entry : list.entries) {
        KVUnitParameter* parameter = m_parameters->At(entry.index);
        if (!parameter || parameter->values.empty()) continue;
        // The values are sent as one array starting at the first value; parameters of any other
        // kind are skipped.
        const int32_t count = int32_t(parameter->values.size());
        if (parameter->kind == KVPARAM_INTEGER)
            program->SetIntegerParameter(entry.location, &parameter->values[0].integer, count);
        else if (parameter->kind == KVPARAM_FLOAT)
            program->SetFloatParameter(entry.location, &parameter->values[0].real, count);
    }
}

IKVUnknownRef* KVUnit::LoadShaderObject(const std::string& path, bool pixel, KVShaderParamList* list,
                                        IKVShaderProgram** program) {
    *program = nullptr;
    // A disabled unit loads no shader and leaves *program null.
    if (path.empty() || !IsEnabled()) return nullptr;
    auto* device = QueryCoreInterface<IKVGraphicDevice3D>(IID_IKVGraphicDevice3D);
    if (!device) return nullptr;
    std::string full = path;
    if (KVSerialize* serializer = KVSerialize::Instance()) serializer->MakeAbsolutePath(path, &full);
    IKVUnknownRef* shader = nullptr;
    const int32_t result =
        pixel ? device->LoadPixelShader(full.c_str(), &shader) : device->LoadVertexShader(full.c_str(), &shader);
    // The device may hand out an object even when the load fails, so that object is released here.
    if (result != KV_OK) {
        // A failed load keeps nothing, even what the device handed out.
        if (shader) shader->Release();
        return nullptr;
    }
    if (!shader) return nullptr;
    void* face = nullptr;
    if (shader->QueryInterface(IID_IKVShaderProgram, &face) == KV_OK) *program = static_cast<IKVShaderProgram*>(face);
    if (list) ApplyShaderParams(*list);
    return shader;
}

// Removes the list's parameters newest first, and empties the list even when the unit has no
// parameters.
void KVUnit::ClearShaderParams(KVShaderParamList* list) {
    if (m_parameters)
        for (auto entry = list->entries.rbegin(); entry != list->entries.rend(); ++entry)
            m_parameters->Remove(entry->index);
    list->entries.clear();
}

void KVUnit::LoadShaderParams(KVShaderParamList* list, const std::string& shaderPath) {
    if (!list) return;
    ClearShaderParams(list);
    ReadShaderDescription(list, shaderPath);
    ApplyShaderParams(*list);
}

void KVUnit::ReloadShaderParams(KVShaderParamList* list, const std::string& shaderPath) {
    if (!list) return;
    ClearShaderParams(list);
    // An empty path only clears the list, and nothing is applied to the program here.
    if (!shaderPath.empty()) ReadShaderDescription(list, shaderPath);
}

void KVUnit::ReadShaderDescription(KVShaderParamList* list, const std::string& shaderPath) {
    KVSerialize* serializer = KVSerialize::Instance();
    IKVFile* file = QueryCoreInterface<IKVFile>(IID_IKVFile);
    if (!file) return;
    std::string path = shaderPath;
    if (serializer) serializer->MakeAbsolutePath(shaderPath, &path);
    path += ".info";
    KVFileHandle handle = nullptr;
    if (file->Open(path.c_str(), KVFILE_READ, &handle) != KV_OK || !handle) return;
    const uint32_t size = file->GetSize(handle);
    std::string text;
    // An oversized description leaves the text empty, so no parameters are added, but the file is
    // still closed and the notification still goes out.
    if (size > kMaxDescriptionSize) {
        if (IKVLog* log = GetLog()) log->Error(Format("Shader description too large: {0}", path).c_str());
    } else {
        // The file layer may hand a read over in parts.
        text.resize(size);
        uint32_t done = 0;
        while (done < size) {
            uint32_t got = 0;
            if (file->Read(handle, &text[done], size - done, &got) != KV_OK || got == 0) break;
            done += got;
        }
        // Keeps only the bytes that were actually read if the read loop stopped early.
        text.resize(done);
    }
    for (const KVShaderParamLine& line : ParseShaderParamText(text)) {
        // Every parameter is a float with four values; m_parameters exists from here on because
        // AddParameter creates it.
        int32_t index = AddParameter(line.name, KVPARAM_FLOAT, 4, &ShaderParamChanged, list);
        if (KVUnitParameter* parameter = m_parameters->At(index))
            for (size_t k = 0; k < 4; ++k) parameter->values[k].real = line.values[k];
        list->entries.push_back(KVShaderParamEntry{line.name, index, line.location});
    }
    file->Close(handle);
    if (KVCore* core = KVCore::Instance()) core->Notify(kNotifyValuesChanged, m_index, nullptr);
}

} // namespace kvl
