// A stand-in for a record instance inside a plug-in: each typed accessor
// calls the matching data function of the plug-in with the instance's
// handle. It carries the class name of the record it stands for, so the
// record classes' copy operations treat it as one of theirs and turn a
// whole-record copy into one plug-in call per property.
//
// Values travel as the plug-in interface carries them: paths and metadata
// items as UTF-8 in 4096-byte buffers (a path that does not fit is refused
// with STREAMS_NO_ROOM), colours in range 0. The interface has no setter of
// list elements, floats or doubles: those accessors answer
// STREAMS_NOT_SUPPORTED, as does any accessor whose function the plug-in
// does not export. A failed query leaves the output as it was, except
// paths, which are set from the (zeroed) buffer whatever the plug-in
// answered.
//
// The glue owns nothing: it neither ends the plug-in's record nor frees the
// library.
#pragma once

#include "streams/plugin/plugindynlib.h"
#include "streams/core/streamsdata.h"

#include <cstdint>

class StreamsDataDynlibGlue : public StreamsData {
public:
    StreamsDataDynlibGlue(const char* className, DynlibPlugin* plugin, intptr_t data);

    int SetTypeMetadata(int index, const StreamsMetadata& value) override;
    int SetTypeRect(int index, const StreamsRect& value) override;
    int SetTypePath(int index, const StreamsPath& value) override;
    int SetTypeAudioBase(int index, const QOVAudioBase& value) override;
    int SetTypeTimeBase(int index, const QOVTimeBase& value) override;
    int SetTypeColor(int index, const StreamsColor& value) override;
    int SetTypePathN(int index, const StreamsPath& value, int n) override;
    int SetTypeFloatN(int index, float value, int n) override;
    int SetType64N(int index, int64_t value, int n) override;
    int SetType64(int index, int64_t value) override;
    int SetTypeDouble(int index, double value) override;
    int QueryTypeMetadata(int index, StreamsMetadata& value) override;
    int QueryTypeAudioBase(int index, QOVAudioBase& value) override;
    int QueryTypeTimeBase(int index, QOVTimeBase& value) override;
    int QueryTypeRect(int index, StreamsRect& value) override;
    int QueryTypePath(int index, StreamsPath& value) override;
    int QueryTypeColor(int index, StreamsColor& value) override;
    int QueryTypePathN(int index, StreamsPath& value, int n) override;
    int QueryTypeFloatN(int index, float& value, int n) override;
    int QueryType64N(int index, int64_t& value, int n) override;
    int QueryType64(int index, int64_t& value) override;
    int QueryTypeDouble(int index, double& value) override;

    intptr_t GetDataHandle() const { return m_data; }

private:
    template <typename Fn>
    Fn Entry(QOVPluginEntry index) {
        return m_plugin ? m_plugin->Entry<Fn>(index) : nullptr;
    }

    DynlibPlugin* m_plugin;
    intptr_t m_data;
};
