// Name indexes of an engine circuit: models of each type by name and the
// instances of each model by name, so adding and finding them costs the same
// however many the circuit holds. Names are compared by pointer, as
// everywhere in the engine.
//
// The lists themselves (EngineCircuit::models, ModelRecord::instances) stay
// the circuit's record of order; an index only remembers where a name sits
// in them. Each index notes the list head it was built for; when the head is
// no longer that one (the list was changed by other hands), the index is
// rebuilt from the list, keeping the first record of each name in list
// order, which is what a walk of the list would find.
#pragma once

struct EngineCircuit;
struct ModelRecord;
struct InstanceRecord;

struct CircuitIndex;

// The model of the type with that name, as a walk of the type's list finds
// it, or null.
ModelRecord* CKTindexFindModel(EngineCircuit* circuit, int type, const char* name);
// The instance of the model with that name, as a walk of the model's list
// finds it, or null.
InstanceRecord* CKTindexFindInstance(EngineCircuit* circuit, ModelRecord* model, const char* name);
// Records a model just put at the head of its type's list.
void CKTindexAddModel(EngineCircuit* circuit, ModelRecord* model);
// Records an instance just put at the head of its model's list.
void CKTindexAddInstance(EngineCircuit* circuit, InstanceRecord* instance);
// Forgets a model and its instances (the model is being freed).
void CKTindexDropModel(EngineCircuit* circuit, ModelRecord* model);
// Forgets everything (the model lists are being destroyed); frees the index.
void CKTindexClear(EngineCircuit* circuit);
