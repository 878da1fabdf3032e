#include "vk_frame_text.h"

#include <cstdint>
#include <cstring>

#include "fallback_notes.h"
#include "frame_text.h"
#include "frame_text_frag.h"
#include "frame_text_vert.h"
#include "glyph_atlas.h"
#include "vk_objects.h"

namespace vk_frame_text {
namespace {

using namespace vk_objects;

// How long a present waits for our previous use of its image before it
// gives up drawing this frame.
constexpr uint64_t kFenceWaitNs = 100ull * 1000 * 1000;

// A create info with its type set and everything else zero.
template <typename T>
T Info(VkStructureType type) {
  T info{};
  info.sType = type;
  return info;
}

bool MemoryType(const Device& d, uint32_t bits, VkMemoryPropertyFlags wanted, uint32_t* index) {
  for (uint32_t i = 0; i < d.memory.memoryTypeCount; ++i) {
    if ((bits & (1u << i)) && (d.memory.memoryTypes[i].propertyFlags & wanted) == wanted) {
      *index = i;
      return true;
    }
  }
  return false;
}

bool Allocate(Device& d, const VkMemoryRequirements& needs, VkMemoryPropertyFlags wanted, VkDeviceMemory* memory) {
  auto info = Info<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
  info.allocationSize = needs.size;
  return MemoryType(d, needs.memoryTypeBits, wanted, &info.memoryTypeIndex) &&
         d.fn.AllocateMemory(d.device, &info, nullptr, memory) == VK_SUCCESS;
}

bool MakeBuffer(Device& d, VkDeviceSize size, VkBufferUsageFlags usage, VkBuffer* buffer, VkDeviceMemory* memory,
                void** mapped) {
  auto info = Info<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
  info.size = size;
  info.usage = usage;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  if (d.fn.CreateBuffer(d.device, &info, nullptr, buffer) != VK_SUCCESS) return false;
  VkMemoryRequirements needs;
  d.fn.GetBufferMemoryRequirements(d.device, *buffer, &needs);
  return Allocate(d, needs, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, memory) &&
         d.fn.BindBufferMemory(d.device, *buffer, *memory, 0) == VK_SUCCESS &&
         d.fn.MapMemory(d.device, *memory, 0, VK_WHOLE_SIZE, 0, mapped) == VK_SUCCESS;
}

void ReleaseDevice(Device& d) {
  if (!d.ready && !d.tried) return;
  const DeviceFunctions& f = d.fn;
  const VkDevice dev = d.device;
  if (f.DestroyShaderModule) {
    if (d.vertex) f.DestroyShaderModule(dev, d.vertex, nullptr);
    if (d.fragment) f.DestroyShaderModule(dev, d.fragment, nullptr);
  }
  if (d.pipelineLayout) f.DestroyPipelineLayout(dev, d.pipelineLayout, nullptr);
  if (d.descriptorPool) f.DestroyDescriptorPool(dev, d.descriptorPool, nullptr);
  if (d.setLayout) f.DestroyDescriptorSetLayout(dev, d.setLayout, nullptr);
  if (d.sampler) f.DestroySampler(dev, d.sampler, nullptr);
  if (d.atlasView) f.DestroyImageView(dev, d.atlasView, nullptr);
  if (d.atlas) f.DestroyImage(dev, d.atlas, nullptr);
  if (d.atlasMemory) f.FreeMemory(dev, d.atlasMemory, nullptr);
  if (d.staging) f.DestroyBuffer(dev, d.staging, nullptr);
  if (d.stagingMemory) f.FreeMemory(dev, d.stagingMemory, nullptr);
  if (d.pool) f.DestroyCommandPool(dev, d.pool, nullptr);
  d.pool = VK_NULL_HANDLE;
  d.atlas = VK_NULL_HANDLE;
  d.atlasMemory = VK_NULL_HANDLE;
  d.atlasView = VK_NULL_HANDLE;
  d.staging = VK_NULL_HANDLE;
  d.stagingMemory = VK_NULL_HANDLE;
  d.sampler = VK_NULL_HANDLE;
  d.setLayout = VK_NULL_HANDLE;
  d.descriptorPool = VK_NULL_HANDLE;
  d.pipelineLayout = VK_NULL_HANDLE;
  d.vertex = d.fragment = VK_NULL_HANDLE;
  d.ready = false;
}

// Everything a device's swap chains share, for queues of family. False
// leaves the device to GDI for good.
bool PrepareDevice(Device& d, uint32_t family) {
  if (d.ready) return d.poolFamily == family;
  if (d.tried) return false;
  d.tried = true;
  const GlyphAtlas* atlas = CounterGlyphAtlas();
  if (!atlas) return false;
  const auto memoryProperties =
      InstanceFunction<PFN_vkGetPhysicalDeviceMemoryProperties>("vkGetPhysicalDeviceMemoryProperties");
  if (!memoryProperties) return false;
  memoryProperties(d.physical, &d.memory);
  // ::vkGetDeviceProcAddr goes through our hook, which hands back every
  // function we do not intercept as the device has it.
  bool loaded = true;
#define PACEMARK_VK_LOAD(name)                                                             \
  d.fn.name = reinterpret_cast<PFN_vk##name>(::vkGetDeviceProcAddr(d.device, "vk" #name)); \
  loaded = loaded && d.fn.name;
  PACEMARK_VK_DEVICE_FUNCTIONS(PACEMARK_VK_LOAD)
#undef PACEMARK_VK_LOAD
  if (!loaded) return false;
  const DeviceFunctions& f = d.fn;
  const VkDevice dev = d.device;

  auto poolInfo = Info<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
  poolInfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  poolInfo.queueFamilyIndex = family;
  if (f.CreateCommandPool(dev, &poolInfo, nullptr, &d.pool) != VK_SUCCESS) return false;
  d.poolFamily = family;

  d.atlasWidth = atlas->width();
  d.atlasHeight = atlas->height();
  auto imageInfo = Info<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
  imageInfo.imageType = VK_IMAGE_TYPE_2D;
  imageInfo.format = VK_FORMAT_R8_UNORM;
  imageInfo.extent = {static_cast<uint32_t>(d.atlasWidth), static_cast<uint32_t>(d.atlasHeight), 1};
  imageInfo.mipLevels = 1;
  imageInfo.arrayLayers = 1;
  imageInfo.samples = VK_SAMPLE_COUNT_1_BIT;
  imageInfo.tiling = VK_IMAGE_TILING_OPTIMAL;
  imageInfo.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  imageInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  imageInfo.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  if (f.CreateImage(dev, &imageInfo, nullptr, &d.atlas) != VK_SUCCESS) return false;
  VkMemoryRequirements needs;
  f.GetImageMemoryRequirements(dev, d.atlas, &needs);
  if (!Allocate(d, needs, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, &d.atlasMemory) &&
      !Allocate(d, needs, 0, &d.atlasMemory)) {
    return false;
  }
  if (f.BindImageMemory(dev, d.atlas, d.atlasMemory, 0) != VK_SUCCESS) return false;

  const VkDeviceSize atlasBytes = static_cast<VkDeviceSize>(d.atlasWidth) * d.atlasHeight;
  void* staged = nullptr;
  if (!MakeBuffer(d, atlasBytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, &d.staging, &d.stagingMemory, &staged)) return false;
  std::memcpy(staged, atlas->coverage(), static_cast<size_t>(atlasBytes));

  auto viewInfo = Info<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
  viewInfo.image = d.atlas;
  viewInfo.viewType = VK_IMAGE_VIEW_TYPE_2D;
  viewInfo.format = VK_FORMAT_R8_UNORM;
  viewInfo.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  if (f.CreateImageView(dev, &viewInfo, nullptr, &d.atlasView) != VK_SUCCESS) return false;

  auto samplerInfo = Info<VkSamplerCreateInfo>(VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO);
  samplerInfo.magFilter = samplerInfo.minFilter = VK_FILTER_LINEAR;
  samplerInfo.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
  samplerInfo.addressModeU = samplerInfo.addressModeV = samplerInfo.addressModeW =
      VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  if (f.CreateSampler(dev, &samplerInfo, nullptr, &d.sampler) != VK_SUCCESS) return false;

  VkDescriptorSetLayoutBinding binding{};
  binding.binding = 0;
  binding.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
  binding.descriptorCount = 1;
  binding.stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT;
  auto setLayoutInfo = Info<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
  setLayoutInfo.bindingCount = 1;
  setLayoutInfo.pBindings = &binding;
  if (f.CreateDescriptorSetLayout(dev, &setLayoutInfo, nullptr, &d.setLayout) != VK_SUCCESS) return false;

  VkDescriptorPoolSize poolSize{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1};
  auto descriptorPoolInfo = Info<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
  descriptorPoolInfo.maxSets = 1;
  descriptorPoolInfo.poolSizeCount = 1;
  descriptorPoolInfo.pPoolSizes = &poolSize;
  if (f.CreateDescriptorPool(dev, &descriptorPoolInfo, nullptr, &d.descriptorPool) != VK_SUCCESS) return false;
  auto setInfo = Info<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
  setInfo.descriptorPool = d.descriptorPool;
  setInfo.descriptorSetCount = 1;
  setInfo.pSetLayouts = &d.setLayout;
  if (f.AllocateDescriptorSets(dev, &setInfo, &d.set) != VK_SUCCESS) return false;
  VkDescriptorImageInfo imageDescriptor{d.sampler, d.atlasView, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
  auto write = Info<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
  write.dstSet = d.set;
  write.dstBinding = 0;
  write.descriptorCount = 1;
  write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
  write.pImageInfo = &imageDescriptor;
  f.UpdateDescriptorSets(dev, 1, &write, 0, nullptr);

  VkPushConstantRange colourRange{VK_SHADER_STAGE_FRAGMENT_BIT, 0, 4 * sizeof(float)};
  auto layoutInfo = Info<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
  layoutInfo.setLayoutCount = 1;
  layoutInfo.pSetLayouts = &d.setLayout;
  layoutInfo.pushConstantRangeCount = 1;
  layoutInfo.pPushConstantRanges = &colourRange;
  if (f.CreatePipelineLayout(dev, &layoutInfo, nullptr, &d.pipelineLayout) != VK_SUCCESS) return false;

  auto shaderInfo = Info<VkShaderModuleCreateInfo>(VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO);
  shaderInfo.codeSize = sizeof(kFrameText_vert);
  shaderInfo.pCode = kFrameText_vert;
  if (f.CreateShaderModule(dev, &shaderInfo, nullptr, &d.vertex) != VK_SUCCESS) return false;
  shaderInfo.codeSize = sizeof(kFrameText_frag);
  shaderInfo.pCode = kFrameText_frag;
  if (f.CreateShaderModule(dev, &shaderInfo, nullptr, &d.fragment) != VK_SUCCESS) return false;
  d.ready = true;
  return true;
}

void ReleaseSwapchain(Swapchain& s, Device* d) {
  if (d && d->ready && s.tried) {
    const DeviceFunctions& f = d->fn;
    const VkDevice dev = d->device;
    for (uint32_t i = 0; i < kMaxImages; ++i) {
      if (s.fences[i]) {
        if (s.pending[i]) f.WaitForFences(dev, 1, &s.fences[i], VK_TRUE, kFenceWaitNs * 10);
        f.DestroyFence(dev, s.fences[i], nullptr);
      }
      if (s.drawn[i]) f.DestroySemaphore(dev, s.drawn[i], nullptr);
      if (s.commands[i]) f.FreeCommandBuffers(dev, d->pool, 1, &s.commands[i]);
      if (s.framebuffers[i]) f.DestroyFramebuffer(dev, s.framebuffers[i], nullptr);
      if (s.views[i]) f.DestroyImageView(dev, s.views[i], nullptr);
    }
    if (s.pipeline) f.DestroyPipeline(dev, s.pipeline, nullptr);
    if (s.renderPass) f.DestroyRenderPass(dev, s.renderPass, nullptr);
    if (s.vertices) f.DestroyBuffer(dev, s.vertices, nullptr);
    if (s.vertexMemory) f.FreeMemory(dev, s.vertexMemory, nullptr);
  }
  s = {};
}

bool MakePipeline(Device& d, Swapchain& s) {
  const DeviceFunctions& f = d.fn;
  VkPipelineShaderStageCreateInfo stages[2] = {
      Info<VkPipelineShaderStageCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO),
      Info<VkPipelineShaderStageCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO)};
  stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
  stages[0].module = d.vertex;
  stages[0].pName = "main";
  stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
  stages[1].module = d.fragment;
  stages[1].pName = "main";
  VkVertexInputBindingDescription binding{0, sizeof(Vertex), VK_VERTEX_INPUT_RATE_VERTEX};
  VkVertexInputAttributeDescription attributes[2] = {{0, 0, VK_FORMAT_R32G32_SFLOAT, 0},
                                                     {1, 0, VK_FORMAT_R32G32_SFLOAT, 2 * sizeof(float)}};
  auto input = Info<VkPipelineVertexInputStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO);
  input.vertexBindingDescriptionCount = 1;
  input.pVertexBindingDescriptions = &binding;
  input.vertexAttributeDescriptionCount = 2;
  input.pVertexAttributeDescriptions = attributes;
  auto assembly =
      Info<VkPipelineInputAssemblyStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO);
  assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
  VkViewport viewport{0, 0, static_cast<float>(s.extent.width), static_cast<float>(s.extent.height), 0, 1};
  VkRect2D scissor{{0, 0}, s.extent};
  auto viewportState = Info<VkPipelineViewportStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO);
  viewportState.viewportCount = 1;
  viewportState.pViewports = &viewport;
  viewportState.scissorCount = 1;
  viewportState.pScissors = &scissor;
  auto raster =
      Info<VkPipelineRasterizationStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO);
  raster.polygonMode = VK_POLYGON_MODE_FILL;
  raster.cullMode = VK_CULL_MODE_NONE;
  raster.lineWidth = 1;
  auto multisample =
      Info<VkPipelineMultisampleStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO);
  multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
  // GDI's antialiased text over the game's colour; the game's alpha is kept.
  VkPipelineColorBlendAttachmentState blend{};
  blend.blendEnable = VK_TRUE;
  blend.srcColorBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA;
  blend.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
  blend.colorBlendOp = VK_BLEND_OP_ADD;
  blend.srcAlphaBlendFactor = VK_BLEND_FACTOR_ZERO;
  blend.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
  blend.alphaBlendOp = VK_BLEND_OP_ADD;
  blend.colorWriteMask =
      VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
  auto blendState = Info<VkPipelineColorBlendStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO);
  blendState.attachmentCount = 1;
  blendState.pAttachments = &blend;
  auto info = Info<VkGraphicsPipelineCreateInfo>(VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO);
  info.stageCount = 2;
  info.pStages = stages;
  info.pVertexInputState = &input;
  info.pInputAssemblyState = &assembly;
  info.pViewportState = &viewportState;
  info.pRasterizationState = &raster;
  info.pMultisampleState = &multisample;
  info.pColorBlendState = &blendState;
  info.layout = d.pipelineLayout;
  info.renderPass = s.renderPass;
  return f.CreateGraphicsPipelines(d.device, VK_NULL_HANDLE, 1, &info, nullptr, &s.pipeline) == VK_SUCCESS;
}

// The swap chain's images, their targets and per-image command buffers,
// fences and semaphores. False leaves the swap chain to GDI for good.
bool PrepareSwapchain(Device& d, Swapchain& s) {
  if (s.ready) return true;
  if (s.tried || !s.drawable) return false;
  s.tried = true;
  const DeviceFunctions& f = d.fn;
  const VkDevice dev = d.device;
  uint32_t count = 0;
  if (f.GetSwapchainImagesKHR(dev, s.swapchain, &count, nullptr) != VK_SUCCESS || count == 0 || count > kMaxImages) {
    return false;
  }
  if (f.GetSwapchainImagesKHR(dev, s.swapchain, &count, s.images) != VK_SUCCESS) return false;
  s.imageCount = count;

  // The image comes in and goes out as the present has it; the game's
  // colour writes (behind its semaphores) come before our blending.
  VkAttachmentDescription attachment{};
  attachment.format = s.format;
  attachment.samples = VK_SAMPLE_COUNT_1_BIT;
  attachment.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
  attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
  attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
  attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
  attachment.initialLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
  attachment.finalLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
  VkAttachmentReference colour{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
  VkSubpassDescription subpass{};
  subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
  subpass.colorAttachmentCount = 1;
  subpass.pColorAttachments = &colour;
  VkSubpassDependency dependencies[2] = {};
  dependencies[0].srcSubpass = VK_SUBPASS_EXTERNAL;
  dependencies[0].dstSubpass = 0;
  dependencies[0].srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
  dependencies[0].dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
  dependencies[0].srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
  dependencies[0].dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
  dependencies[1].srcSubpass = 0;
  dependencies[1].dstSubpass = VK_SUBPASS_EXTERNAL;
  dependencies[1].srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
  dependencies[1].dstStageMask = VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT;
  dependencies[1].srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
  dependencies[1].dstAccessMask = 0;
  auto passInfo = Info<VkRenderPassCreateInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO);
  passInfo.attachmentCount = 1;
  passInfo.pAttachments = &attachment;
  passInfo.subpassCount = 1;
  passInfo.pSubpasses = &subpass;
  passInfo.dependencyCount = 2;
  passInfo.pDependencies = dependencies;
  if (f.CreateRenderPass(dev, &passInfo, nullptr, &s.renderPass) != VK_SUCCESS) return false;
  if (!MakePipeline(d, s)) return false;

  void* mapped = nullptr;
  if (!MakeBuffer(d, kVertexBytesPerImage * count, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, &s.vertices, &s.vertexMemory,
                  &mapped)) {
    return false;
  }
  s.mapped = static_cast<Vertex*>(mapped);

  for (uint32_t i = 0; i < count; ++i) {
    auto viewInfo = Info<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
    viewInfo.image = s.images[i];
    viewInfo.viewType = VK_IMAGE_VIEW_TYPE_2D;
    viewInfo.format = s.format;
    viewInfo.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    if (f.CreateImageView(dev, &viewInfo, nullptr, &s.views[i]) != VK_SUCCESS) return false;
    auto framebufferInfo = Info<VkFramebufferCreateInfo>(VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO);
    framebufferInfo.renderPass = s.renderPass;
    framebufferInfo.attachmentCount = 1;
    framebufferInfo.pAttachments = &s.views[i];
    framebufferInfo.width = s.extent.width;
    framebufferInfo.height = s.extent.height;
    framebufferInfo.layers = 1;
    if (f.CreateFramebuffer(dev, &framebufferInfo, nullptr, &s.framebuffers[i]) != VK_SUCCESS) return false;
    auto commandInfo = Info<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
    commandInfo.commandPool = d.pool;
    commandInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    commandInfo.commandBufferCount = 1;
    if (f.AllocateCommandBuffers(dev, &commandInfo, &s.commands[i]) != VK_SUCCESS) {
      s.commands[i] = VK_NULL_HANDLE;
      return false;
    }
    auto fenceInfo = Info<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
    if (f.CreateFence(dev, &fenceInfo, nullptr, &s.fences[i]) != VK_SUCCESS) return false;
    auto semaphoreInfo = Info<VkSemaphoreCreateInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO);
    if (f.CreateSemaphore(dev, &semaphoreInfo, nullptr, &s.drawn[i]) != VK_SUCCESS) return false;
  }
  s.ready = true;
  return true;
}

void RecordAtlasUpload(Device& d, VkCommandBuffer commands) {
  const DeviceFunctions& f = d.fn;
  auto barrier = Info<VkImageMemoryBarrier>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER);
  barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.image = d.atlas;
  barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
  barrier.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  f.CmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0,
                       nullptr, 1, &barrier);
  VkBufferImageCopy copy{};
  copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  copy.imageExtent = {static_cast<uint32_t>(d.atlasWidth), static_cast<uint32_t>(d.atlasHeight), 1};
  f.CmdCopyBufferToImage(commands, d.staging, d.atlas, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
  barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
  barrier.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
  barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
  f.CmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, 0, nullptr,
                       0, nullptr, 1, &barrier);
}

// The text's quads for image index of s, in normalised device coordinates.
int FillVertices(const GlyphAtlas& atlas, const Swapchain& s, uint32_t index, const CounterText& text, HWND window) {
  const TargetMapping mapping = MapWindowToBackBuffer(s.extent.width, s.extent.height, window, nullptr, nullptr);
  return TextTriangles(atlas, text, mapping, ClipSpaceYDown(s.extent.width, s.extent.height),
                       s.mapped + index * kVerticesPerImage);
}

bool Record(Device& d, Swapchain& s, uint32_t index, int vertexCount, bool uploadAtlas) {
  const DeviceFunctions& f = d.fn;
  const VkCommandBuffer commands = s.commands[index];
  if (f.ResetCommandBuffer(commands, 0) != VK_SUCCESS) return false;
  auto begin = Info<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  if (f.BeginCommandBuffer(commands, &begin) != VK_SUCCESS) return false;
  if (uploadAtlas) RecordAtlasUpload(d, commands);
  auto pass = Info<VkRenderPassBeginInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO);
  pass.renderPass = s.renderPass;
  pass.framebuffer = s.framebuffers[index];
  pass.renderArea = {{0, 0}, s.extent};
  f.CmdBeginRenderPass(commands, &pass, VK_SUBPASS_CONTENTS_INLINE);
  f.CmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, s.pipeline);
  f.CmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, d.pipelineLayout, 0, 1, &d.set, 0, nullptr);
  const float colour[4] = {GetRValue(kCounterColour) / 255.0f, GetGValue(kCounterColour) / 255.0f,
                           GetBValue(kCounterColour) / 255.0f, 1.0f};
  f.CmdPushConstants(commands, d.pipelineLayout, VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(colour), colour);
  const VkDeviceSize offset = kVertexBytesPerImage * index;
  f.CmdBindVertexBuffers(commands, 0, 1, &s.vertices, &offset);
  f.CmdDraw(commands, static_cast<uint32_t>(vertexCount), 1, 0, 0);
  f.CmdEndRenderPass(commands);
  return f.EndCommandBuffer(commands) == VK_SUCCESS;
}

}  // namespace

void DeviceDestroying(VkDevice device) {
  const Locked locked;
  Device* d = FindDevice(device);
  if (!d) return;
  if (d->ready || d->tried) {
    if (d->fn.DeviceWaitIdle) d->fn.DeviceWaitIdle(device);
    Swapchain* const records = Swapchains();
    for (int i = 0; i < kMaxSwapchains; ++i) {
      if (records[i].swapchain && records[i].device == device) ReleaseSwapchain(records[i], d);
    }
    ReleaseDevice(*d);
  }
  ForgetDevice(*d);
}

const void* SwapchainCreated(VkDevice device, const VkSwapchainCreateInfoKHR* info, VkSwapchainKHR swapchain,
                             HWND* window) {
  *window = nullptr;
  if (!info || !swapchain) return nullptr;
  const Locked locked;
  Swapchain* slot = SwapchainRecord(swapchain);
  ReleaseSwapchain(*slot, FindDevice(slot->device));
  slot->swapchain = swapchain;
  slot->device = device;
  slot->format = info->imageFormat;
  slot->extent = info->imageExtent;
  slot->drawable = (info->imageUsage & VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT) && info->imageArrayLayers == 1 &&
                   info->imageExtent.width > 0 && info->imageExtent.height > 0;
  slot->window = SurfaceWindow(info->surface);
  *window = slot->window;
  return slot;
}

void SwapchainDestroying(VkDevice device, VkSwapchainKHR swapchain) {
  const Locked locked;
  if (Swapchain* s = FindSwapchain(swapchain)) ReleaseSwapchain(*s, FindDevice(device));
}

bool Draw(VkQueue queue, const VkPresentInfoKHR* info, const CounterText& text, HWND window, VkSemaphore* wait) {
  *wait = VK_NULL_HANDLE;
  if (frameTextOff || !info || !info->pSwapchains || !info->pImageIndices || info->swapchainCount == 0) return false;
  const GlyphAtlas* atlas = CounterGlyphAtlas();
  if (!atlas) {
    NoteFrameTextFallback(FrameTextFallback::kNoAtlas);
    return false;
  }
  const Locked locked;
  bool first = false;
  // Each swap chain's submit waits on what came before it: the game's
  // semaphores for the first, our previous one after that.
  for (uint32_t i = 0; i < info->swapchainCount; ++i) {
    Swapchain* s = FindSwapchain(info->pSwapchains[i]);
    if (!s) continue;
    Device* d = FindDevice(s->device);
    if (!d) continue;
    bool known = false;
    const uint32_t family = FamilyOf(*d, queue, &known);
    if (!known || family >= kMaxFamilies || !(d->familyFlags[family] & VK_QUEUE_GRAPHICS_BIT)) continue;
    if (!PrepareDevice(*d, family) || !PrepareSwapchain(*d, *s)) {
      NoteFrameTextFallback(s->drawable ? FrameTextFallback::kMakeFailed : FrameTextFallback::kFormat);
      continue;
    }
    const uint32_t index = info->pImageIndices[i];
    if (index >= s->imageCount) continue;
    const DeviceFunctions& f = d->fn;
    if (s->pending[index]) {
      if (f.WaitForFences(d->device, 1, &s->fences[index], VK_TRUE, kFenceWaitNs) != VK_SUCCESS) continue;
      s->pending[index] = false;
    }
    const int vertexCount = FillVertices(*atlas, *s, index, text, window);
    const bool upload = !d->atlasUploaded;
    if (vertexCount == 0 || !Record(*d, *s, index, vertexCount, upload)) continue;
    if (f.ResetFences(d->device, 1, &s->fences[index]) != VK_SUCCESS) continue;

    VkPipelineStageFlags stages[16];
    const VkSemaphore* waits;
    uint32_t waitCount;
    if (*wait) {
      waits = wait;
      waitCount = 1;
    } else {
      waits = info->pWaitSemaphores;
      waitCount = info->pWaitSemaphores ? info->waitSemaphoreCount : 0;
    }
    if (waitCount > 16) continue;
    for (uint32_t w = 0; w < waitCount; ++w) stages[w] = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    auto submit = Info<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
    submit.waitSemaphoreCount = waitCount;
    submit.pWaitSemaphores = waits;
    submit.pWaitDstStageMask = stages;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &s->commands[index];
    submit.signalSemaphoreCount = 1;
    submit.pSignalSemaphores = &s->drawn[index];
    if (f.QueueSubmit(queue, 1, &submit, s->fences[index]) != VK_SUCCESS) continue;
    s->pending[index] = true;
    if (upload) d->atlasUploaded = true;
    *wait = s->drawn[index];
    if (i == 0) first = true;
  }
  return first;
}

}  // namespace vk_frame_text
