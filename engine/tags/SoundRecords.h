// What a restored slot starts playing again: the block that started the music, while the music is
// one that loops, and the block of every looping sound effect by its id. The save data owns one of
// these; the sound tags edit it.
#pragma once

#include "core/ScriptBlock.h"

#include <map>
#include <string>

namespace quorvel {

class CSoundRecords {
public:
    // Looping music is recorded to be started again; music played once clears the record.
    void recordMusic(const CScriptBlock& block, bool loop);
    void clearMusic();
    // A fade or pan of the music changes the recorded block, whether or not it is to be restarted.
    void setMusicParam(const std::string& key, const std::string& value);
    // A looping effect keeps its block; one played once leaves an empty block, which restarts nothing.
    void recordEffect(const std::string& id, const CScriptBlock& block, bool loop);
    void eraseEffect(const std::string& id);
    // A missing id gets an empty block holding only this parameter.
    void setEffectParam(const std::string& id, const std::string& key, const std::string& value);
    void clear();

    bool musicPlaying = false;
    CScriptBlock music;
    std::map<std::string, CScriptBlock> effects;
};

} // namespace quorvel
