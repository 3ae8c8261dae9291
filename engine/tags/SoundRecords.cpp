/*
 * Keeps the script blocks of looping sounds, edited in place as levels change; musicPlaying alone
 * tells whether the music block still counts.
 */
#include "engine/tags/SoundRecords.h"

namespace quorvel {

void CSoundRecords::recordMusic(const CScriptBlock& block, bool loop)
{
    // Music played once leaves the previous looping block in place, so music must not be read
    // without checking this flag.
    musicPlaying = loop;
    if (loop)
        music = block;
}

void CSoundRecords::clearMusic()
{
    musicPlaying = false;
}

void CSoundRecords::setMusicParam(const std::string& key, const std::string& value)
{
    music.params.set(key, value);
}

void CSoundRecords::recordEffect(const std::string& id, const CScriptBlock& block, bool loop)
{
    // Replaces the whole block, so gain or pan set on this id earlier is dropped.
    effects[id] = loop ? block : CScriptBlock();
}

void CSoundRecords::eraseEffect(const std::string& id)
{
    effects.erase(id);
}

void CSoundRecords::setEffectParam(const std::string& id, const std::string& key, const std::string& value)
{
    effects[id].params.set(key, value);
}

void CSoundRecords::clear()
{
    musicPlaying = false;
    music = CScriptBlock();
    effects.clear();
}

} // namespace quorvel
