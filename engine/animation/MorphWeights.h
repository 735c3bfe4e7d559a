#pragma once
// What a clip's weights channels drive on the object they name: the weights of its morph
// targets (a mesh view implements it). Rest weights are the defaults the content came with.
namespace engine {

class MorphWeights {
public:
    virtual ~MorphWeights() = default;
    virtual int morphTargetCount() const = 0;
    virtual float morphWeight(int target) const = 0;
    virtual void setMorphWeight(int target, float weight) = 0;
    virtual float defaultMorphWeight(int target) const = 0;
};

} // namespace engine
