// The profiler nodes of the engine and the game, one static node per timed
// region. A node named "P_" + path + "_000_" + phase sits in the tree of frame
// phases; a last path element 0 or X times the part of its parent's time that
// its other children do not cover. The others time services outside the tree.
// Each owner starts and stops its nodes around its region.
#pragma once

#include "bkprofiler.h"

// Front end and game states
extern BkProfiler P_1_000_FRONTEND;
extern BkProfiler P_1_0_000_RESIDUAL_FRONTEND;
extern BkProfiler P_1_1_000_GAMESTATE_UPDATE;
extern BkProfiler P_1_1_X_000_RESIDUAL_GAMESTATE_UPDATE;
extern BkProfiler P_1_1_1_000_STAGE_UPDATE;
extern BkProfiler P_1_1_1_X_000_RESIDUAL_STAGE_UPDATE;

// The AI scheduler's frame and its phases
extern BkProfiler P_1_1_1_1_000_SPY;
extern BkProfiler P_1_1_1_1_0_000_RESIDUAL_SPY;
extern BkProfiler P_1_1_1_1_1_000_SPY_PUBLIC_EV;
extern BkProfiler P_1_1_1_1_2_000_SPY_CHANGE_STATE;
extern BkProfiler P_1_1_1_1_3_000_SPY_EXECUTE_STATE;
extern BkProfiler P_1_1_1_1_4_000_SPY_PRIVATE_EV;
extern BkProfiler P_1_1_1_1_3_1_000_SKILLS;

// The hero's and the camera's state evaluation
extern BkProfiler P_1_1_1_1_3_2_1_000_VAREK_EVAL_STATE;
extern BkProfiler P_1_1_1_1_3_2_1_1_000_CONTEXTUAL;
extern BkProfiler P_1_1_1_1_3_2_1_2_000_EFFECTS;
extern BkProfiler P_1_1_1_1_3_2_1_3_000_UPDATES;
extern BkProfiler P_1_1_1_1_3_2_2_000_CAMERA_EVAL_STATE;

// The stage render and the camera render's phases
extern BkProfiler P_1_1_2_000_STAGE_RENDER;
extern BkProfiler P_1_1_2_0_000_RESIDUAL_CAMERA_RENDER;
extern BkProfiler P_1_1_2_1_000_RENDERER_UPDATE;
extern BkProfiler P_1_1_2_2_000_RENDERWARE_ATOMICS;
extern BkProfiler P_1_1_2_2_2_000_SKY_RENDERWARE_ATOMICS;
extern BkProfiler P_1_1_2_3_000_RENDERWARE_BSP;
extern BkProfiler P_1_1_2_4_000_PRE_RENDER;
extern BkProfiler P_1_1_2_5_000_PARTICLES;
extern BkProfiler P_1_1_2_2_3_000_W3DOBJECT_RW_ATOMICS;

// Animation update, render and pre-render phases
extern BkProfiler P_1_1_2_1_1_000_RED_UPDATE;
extern BkProfiler P_1_1_2_1_1_1_000_RED_CHECKTIMEOUTS;
extern BkProfiler P_1_1_2_1_1_2_000_RED_UPDATE_INTERNAL_EVENTS;
extern BkProfiler P_1_1_2_1_1_3_000_RED_UPDATE_GET_CHANNELREADY;
extern BkProfiler P_1_1_2_1_1_4_000_RED_UPDATE_RAMP_HIGH_TEST;
extern BkProfiler P_1_1_2_2_1_000_RED_RENDER;
extern BkProfiler P_1_1_2_2_1_1_000_RED_CLUMP_RENDER;
extern BkProfiler P_1_1_2_2_1_2_000_RED_AUTOSWITCH;
extern BkProfiler P_1_1_2_4_1_000_RED_PRERENDER;
extern BkProfiler P_1_1_2_4_1_1_000_RED_UPDATE_CHANNELS;
extern BkProfiler P_1_1_2_4_1_2_000_RED_MIX;
extern BkProfiler P_1_1_2_4_1_3_000_RED_PROC_CHANNELS;
extern BkProfiler P_1_1_2_4_1_4_000_RED_MODEL_UPDATE;

// The show-screen step and its phases
extern BkProfiler P_1_1_3_000_SHOWSCREEN;
extern BkProfiler P_1_1_3_0_000_RESIDUAL_SHOWSCREEN;
extern BkProfiler P_1_1_3_1_000_S2D;
extern BkProfiler P_1_1_3_2_000_BUFFERPRINT;
extern BkProfiler P_1_1_3_3_000_SHOWRASTER;

// Collision queries against world sectors and atomics
extern BkProfiler COLL_WITH_BSP;
extern BkProfiler COLL_WITH_ATOMICS;

// Controller-manager command queries
extern BkProfiler CONTROLER_MANAGER_GET;

// Actor ground-height queries
extern BkProfiler GET_GROUND_HEIGHT;

// Timed script calls of the scheduler
extern BkProfiler SPY_RUNFUNC;

// Projected shadows
extern BkProfiler W3DSHADOW;
extern BkProfiler W3DSHADOW1;
extern BkProfiler W3DSHADOW2;

// Animation services
extern BkProfiler RED;
extern BkProfiler RED_UPDATE;
extern BkProfiler RED_START_ANIM_CHANNEL;
extern BkProfiler RED_PLAY_ANIM_CHANNEL;
extern BkProfiler RED_START_RAMP;
extern BkProfiler IK;

// The sound manager's update
extern BkProfiler PURPLE_UPDATE;

// Number of nodes above.
constexpr int kBkProfilerNodeCount = 60;
