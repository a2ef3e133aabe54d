// The class-descriptor getters, in registry order: each returns its class's one descriptor. Each class
// adds its getter with its class.
#pragma once

#include "sdk/paramblock.h"

ClassDesc2* GetFrostmantleDesc();
ClassDesc2* GetFluffySnowModDesc();
ClassDesc2* GetTreadmarkModDesc();
ClassDesc2* GetRFParticleObjectDesc();
ClassDesc2* GetRFIcicleObjectDesc();
ClassDesc2* GetRFFlakesObjectDesc();
ClassDesc2* GetParticleToFlakeModDesc();
ClassDesc2* GetSnowPaintModDesc();
ClassDesc2* GetRFFastSnowDesc();
ClassDesc2* GetRFNoiseModDesc();
ClassDesc2* GetSnowSculptModDesc();
